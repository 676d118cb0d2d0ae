/*
 * Holds a fixed table of messages in eight languages and picks one by id and language code. The
 * code selects a column, the id selects a row, and the UTF-8 text found there is returned with its
 * %1 and %2 still in place.
 */
#include "extratexts.h"

#include <cstring>

namespace {

// One message in all languages. The order of texts must match kCodes, because the same index is
// used for both. A row with fewer than eight texts still compiles: the rest are null pointers and
// come out as empty strings.
struct Entry {
    const char *id;
    // EN, TR, IT, AR, RU, TH, DE, FA
    const char *texts[8];
};

// Upper case and without spaces, the form text() brings the caller's code into before comparing.
constexpr const char *kCodes[8] = {"EN", "TR", "IT", "AR", "RU", "TH", "DE", "FA"};

// A placeholder has to appear in every translation of its row, or the caller's value is lost in
// that language. The order of the rows does not matter as long as each id occurs once, since the
// first match is taken.
const Entry kEntries[] = {
    {ExtraTexts::kCalibrationStopped,
     {"Calibration stopped. The car stays on the fuel it is on now; press F1 to change it.",
      "Kalibrasyon durduruldu. Araç şu anki yakıtında kalır; değiştirmek için F1'e basın.",
      "Calibrazione interrotta. L'auto resta sul carburante attuale; premere F1 per cambiarlo.",
      "تم إيقاف المعايرة. تبقى السيارة على الوقود الحالي؛ اضغط F1 للتبديل.",
      "Калибровка остановлена. Автомобиль остаётся на текущем топливе; для переключения нажмите F1.",
      "หยุดการปรับเทียบแล้ว รถยังคงใช้เชื้อเพลิงเดิม กด F1 เพื่อเปลี่ยน",
      "Kalibrierung gestoppt. Das Fahrzeug bleibt beim aktuellen Kraftstoff; zum Wechseln F1 drücken.",
      "کالیبراسیون متوقف شد. خودرو با سوخت فعلی می‌ماند؛ برای تغییر F1 را فشار دهید."}},
    {ExtraTexts::kPlayBackItem,
     {"Play back a recording…",
      "Bir kaydı oynat…",
      "Riproduci una registrazione…",
      "تشغيل تسجيل…",
      "Воспроизвести запись…",
      "เล่นการบันทึก…",
      "Aufzeichnung abspielen…",
      "پخش یک ضبط…"}},
    {ExtraTexts::kPlaybackStatus,
     {"Playback of %1: commands are not sent",
      "%1 oynatılıyor: komutlar gönderilmez",
      "Riproduzione di %1: i comandi non vengono inviati",
      "تشغيل %1: لا تُرسل الأوامر",
      "Воспроизведение %1: команды не отправляются",
      "กำลังเล่น %1: ไม่มีการส่งคำสั่ง",
      "Wiedergabe von %1: Befehle werden nicht gesendet",
      "پخش %1: فرمان‌ها ارسال نمی‌شوند"}},
    {ExtraTexts::kRecordingStatus,
     {"● REC %1  %2",
      "● KAYIT %1  %2",
      "● REG %1  %2",
      "● تسجيل %1  %2",
      "● ЗАПИСЬ %1  %2",
      "● บันทึก %1  %2",
      "● AUFN. %1  %2",
      "● ضبط %1  %2"}},
    {ExtraTexts::kRecordingFailed,
     {"Recording stopped: %1\nWhat was recorded until then is kept.",
      "Kayıt durdu: %1\nO ana kadar kaydedilenler korunur.",
      "Registrazione interrotta: %1\nQuanto registrato finora viene conservato.",
      "توقف التسجيل: %1\nيُحتفظ بما سُجّل حتى الآن.",
      "Запись остановлена: %1\nЗаписанное до этого момента сохранено.",
      "การบันทึกหยุดแล้ว: %1\nข้อมูลที่บันทึกไว้ก่อนหน้านี้ยังคงอยู่",
      "Aufzeichnung gestoppt: %1\nDas bis dahin Aufgezeichnete bleibt erhalten.",
      "ضبط متوقف شد: %1\nآنچه تا این لحظه ضبط شده حفظ می‌شود."}},
    {ExtraTexts::kCannotPlayBack,
     {"This file cannot be played back: %1",
      "Bu dosya oynatılamaz: %1",
      "Questo file non può essere riprodotto: %1",
      "لا يمكن تشغيل هذا الملف: %1",
      "Этот файл нельзя воспроизвести: %1",
      "ไม่สามารถเล่นไฟล์นี้ได้: %1",
      "Diese Datei kann nicht abgespielt werden: %1",
      "این فایل قابل پخش نیست: %1"}},
    {ExtraTexts::kRecordFolder,
     {"Folder for recordings",
      "Kayıt klasörü",
      "Cartella delle registrazioni",
      "مجلد التسجيلات",
      "Папка для записей",
      "โฟลเดอร์สำหรับการบันทึก",
      "Ordner für Aufzeichnungen",
      "پوشه ضبط‌ها"}},
    {ExtraTexts::kRecordingNotStarted,
     {"The recording cannot start: %1",
      "Kayıt başlatılamıyor: %1",
      "Impossibile avviare la registrazione: %1",
      "لا يمكن بدء التسجيل: %1",
      "Невозможно начать запись: %1",
      "ไม่สามารถเริ่มการบันทึกได้: %1",
      "Die Aufzeichnung kann nicht starten: %1",
      "ضبط را نمی‌توان آغاز کرد: %1"}},
};

} // namespace

QString ExtraTexts::text(const char *id, const QString &languageCode)
{
    // Accepts codes with padding or in lower case: "de " becomes "DE" and selects column 6.
    const QString code = languageCode.trimmed().toUpper();
    // Column 0 is English and stays selected when no code matches, so "XX" or an empty code gives
    // the English text.
    int column = 0;
    for (int i = 0; i < 8; ++i) {
        if (code == QLatin1String(kCodes[i]))
            column = i;
    }
    for (const Entry &e : kEntries) {
        // Compares the characters and not the pointers, so an id need not be the constant from the
        // header, but it must not be null.
        if (std::strcmp(e.id, id) == 0)
            return QString::fromUtf8(e.texts[column]);
    }
    // No row has this id. The caller gets a null QString, which also counts as empty.
    return {};
}
