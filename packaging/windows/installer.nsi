; The Windows installer. Made by scripts/build-windows.sh:
;   makensis -DVERSION=1.09 -DSOURCE=<program folder> -DOUTFILE=<setup.exe> -DICON=<ico> installer.nsi
; Installs the program folder for all users (Program Files), with Start-menu
; entries for the program and its demo, an uninstaller, and .ECU settings
; files opening in the program.

; A 64-bit installer for a 64-bit program: it writes the 64-bit registry
; and Program Files without redirection (and runs under wine64).
Target amd64-unicode
!include "MUI2.nsh"

!define NAME "Pellamor ECU Setup"
!define KEY "PellamorEcuSetup"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${KEY}"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${NAME}"
InstallDirRegKey HKLM "Software\${KEY}" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
Icon "${ICON}"
UninstallIcon "${ICON}"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "FileDescription" "${NAME} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "Pellamor"
VIAddVersionKey "LegalCopyright" "Pellamor"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Turkish"
!insertmacro MUI_LANGUAGE "Italian"
!insertmacro MUI_LANGUAGE "Arabic"
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "Thai"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "Farsi"

Section "Install"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r "${SOURCE}\*.*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${NAME}"
  CreateShortcut "$SMPROGRAMS\${NAME}\${NAME}.lnk" "$INSTDIR\PellamorSetup.exe" "" "$INSTDIR\PellamorSetup.exe" 0
  CreateShortcut "$SMPROGRAMS\${NAME}\${NAME} (demo ECU).lnk" "$INSTDIR\PellamorSetup.exe" "--demo" "$INSTDIR\PellamorSetup.exe" 0
  CreateShortcut "$SMPROGRAMS\${NAME}\Uninstall ${NAME}.lnk" "$INSTDIR\Uninstall.exe"

  ; .ECU settings files open in the program.
  WriteRegStr HKLM "Software\Classes\.ECU" "" "${KEY}.SettingsFile"
  WriteRegStr HKLM "Software\Classes\${KEY}.SettingsFile" "" "ECU settings file"
  WriteRegStr HKLM "Software\Classes\${KEY}.SettingsFile\DefaultIcon" "" "$INSTDIR\PellamorSetup.exe,0"
  WriteRegStr HKLM "Software\Classes\${KEY}.SettingsFile\shell\open\command" "" '"$INSTDIR\PellamorSetup.exe" "%1"'

  WriteRegStr HKLM "Software\${KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "Pellamor"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\PellamorSetup.exe,0"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  ; Tell Explorer the file association changed (SHCNE_ASSOCCHANGED).
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${NAME}\*.lnk"
  RMDir "$SMPROGRAMS\${NAME}"
  ; The program's folder only; the settings a user kept (AppData, .ECU files) stay.
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\imageformats"
  RMDir /r "$INSTDIR\translations"
  Delete "$INSTDIR\*.exe"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\qt.conf"
  Delete "$INSTDIR\COPYRIGHT.txt"
  RMDir "$INSTDIR"
  ReadRegStr $0 HKLM "Software\Classes\.ECU" ""
  StrCmp $0 "${KEY}.SettingsFile" 0 +2
    DeleteRegKey HKLM "Software\Classes\.ECU"
  DeleteRegKey HKLM "Software\Classes\${KEY}.SettingsFile"
  DeleteRegKey HKLM "${UNINST_KEY}"
  DeleteRegKey HKLM "Software\${KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
