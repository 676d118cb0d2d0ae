#include "extratexts.h"

#include <cstring>

namespace {

struct Entry {
    const char *id;
    // EN, TR, IT, AR, RU, TH, DE, FA
    const char *texts[8];
};

constexpr const char *kCodes[8] = {"EN", "TR", "IT", "AR", "RU", "TH", "DE", "FA"};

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
    {ExtraTexts::kDemoEcu,
     {"Demo ECU",
      "Demo ECU (simülasyon)",
      "ECU demo",
      "وحدة تحكم تجريبية",
      "Демо-ЭБУ",
      "ECU สาธิต",
      "Demo-Steuergerät",
      "ECU نمایشی"}},
    {ExtraTexts::kNoPort,
     {"No port chosen",
      "Port seçilmedi",
      "Nessuna porta scelta",
      "لم يتم اختيار منفذ",
      "Порт не выбран",
      "ยังไม่ได้เลือกพอร์ต",
      "Kein Anschluss gewählt",
      "هیچ پورتی انتخاب نشده است"}},
    {ExtraTexts::kPortNotFound,
     {"Port %1 not found: is the cable plugged in?",
      "%1 portu bulunamadı: kablo takılı mı?",
      "Porta %1 non trovata: il cavo è collegato?",
      "المنفذ %1 غير موجود: هل الكابل موصول؟",
      "Порт %1 не найден: кабель подключён?",
      "ไม่พบพอร์ต %1: เสียบสายแล้วหรือยัง?",
      "Anschluss %1 nicht gefunden: Ist das Kabel eingesteckt?",
      "پورت %1 پیدا نشد: آیا کابل وصل است؟"}},
    {ExtraTexts::kPortInUse,
     {"Port %1 is in use by another program",
      "%1 portu başka bir program tarafından kullanılıyor",
      "La porta %1 è usata da un altro programma",
      "المنفذ %1 مستخدم من قبل برنامج آخر",
      "Порт %1 занят другой программой",
      "พอร์ต %1 ถูกใช้งานโดยโปรแกรมอื่น",
      "Anschluss %1 wird von einem anderen Programm benutzt",
      "پورت %1 در حال استفاده توسط برنامه دیگری است"}},
    {ExtraTexts::kPortNoPermission,
     {"No permission to open port %1",
      "%1 portunu açma izni yok",
      "Nessun permesso per aprire la porta %1",
      "لا يوجد إذن لفتح المنفذ %1",
      "Нет прав на открытие порта %1",
      "ไม่มีสิทธิ์เปิดพอร์ต %1",
      "Keine Berechtigung, Anschluss %1 zu öffnen",
      "اجازه باز کردن پورت %1 وجود ندارد"}},
    {ExtraTexts::kPortFailed,
     {"Port %1 could not be opened",
      "%1 portu açılamadı",
      "Impossibile aprire la porta %1",
      "تعذر فتح المنفذ %1",
      "Не удалось открыть порт %1",
      "ไม่สามารถเปิดพอร์ต %1 ได้",
      "Anschluss %1 konnte nicht geöffnet werden",
      "پورت %1 باز نشد"}},
    {ExtraTexts::kPortGone,
     {"Port gone (cable pulled?), waiting for it to come back",
      "Port kayboldu (kablo çekildi mi?), geri gelmesi bekleniyor",
      "Porta scomparsa (cavo staccato?), in attesa che ritorni",
      "اختفى المنفذ (هل فُصل الكابل؟)، في انتظار عودته",
      "Порт пропал (кабель отключён?), ожидание его возвращения",
      "พอร์ตหายไป (ถอดสายหรือไม่?) กำลังรอให้กลับมา",
      "Anschluss verschwunden (Kabel gezogen?), warte auf seine Rückkehr",
      "پورت ناپدید شد (کابل جدا شده؟)، در انتظار بازگشت آن"}},
    {ExtraTexts::kWaitingForEcu,
     {"Port open, waiting for the ECU to answer",
      "Port açık, ECU'nun yanıtı bekleniyor",
      "Porta aperta, in attesa della risposta della centralina",
      "المنفذ مفتوح، في انتظار رد وحدة التحكم",
      "Порт открыт, ожидание ответа ЭБУ",
      "เปิดพอร์ตแล้ว กำลังรอ ECU ตอบ",
      "Anschluss offen, warte auf Antwort des Steuergeräts",
      "پورت باز است، در انتظار پاسخ ECU"}},
    {ExtraTexts::kEcuBusy,
     {"ECU answers: busy",
      "ECU yanıtı: meşgul",
      "La centralina risponde: occupata",
      "وحدة التحكم ترد: مشغولة",
      "ЭБУ отвечает: занят",
      "ECU ตอบ: ไม่ว่าง",
      "Steuergerät antwortet: beschäftigt",
      "ECU پاسخ می‌دهد: مشغول"}},
    {ExtraTexts::kMapReceived,
     {"Map received, asking for the ECU version",
      "Harita alındı, ECU sürümü isteniyor",
      "Mappa ricevuta, richiesta della versione della centralina",
      "تم استلام الخريطة، جارٍ طلب إصدار وحدة التحكم",
      "Карта получена, запрос версии ЭБУ",
      "ได้รับแผนที่แล้ว กำลังขอเวอร์ชัน ECU",
      "Kennfeld empfangen, frage Version des Steuergeräts ab",
      "نقشه دریافت شد، در حال درخواست نسخه ECU"}},
    {ExtraTexts::kVersionReceived,
     {"Version received, waiting for the settings",
      "Sürüm alındı, ayarlar bekleniyor",
      "Versione ricevuta, in attesa delle impostazioni",
      "تم استلام الإصدار، في انتظار الإعدادات",
      "Версия получена, ожидание настроек",
      "ได้รับเวอร์ชันแล้ว กำลังรอการตั้งค่า",
      "Version empfangen, warte auf die Einstellungen",
      "نسخه دریافت شد، در انتظار تنظیمات"}},
    {ExtraTexts::kSettingsReceived,
     {"Settings received, waiting for live data",
      "Ayarlar alındı, canlı veri bekleniyor",
      "Impostazioni ricevute, in attesa dei dati in tempo reale",
      "تم استلام الإعدادات، في انتظار البيانات الحية",
      "Настройки получены, ожидание данных в реальном времени",
      "ได้รับการตั้งค่าแล้ว กำลังรอข้อมูลสด",
      "Einstellungen empfangen, warte auf Live-Daten",
      "تنظیمات دریافت شد، در انتظار داده‌های زنده"}},
    {ExtraTexts::kLiveData,
     {"Live data",
      "Canlı veri",
      "Dati in tempo reale",
      "بيانات حية",
      "Данные в реальном времени",
      "ข้อมูลสด",
      "Live-Daten",
      "داده‌های زنده"}},
};

} // namespace

QString ExtraTexts::text(const char *id, const QString &languageCode)
{
    const QString code = languageCode.trimmed().toUpper();
    int column = 0;
    for (int i = 0; i < 8; ++i) {
        if (code == QLatin1String(kCodes[i]))
            column = i;
    }
    for (const Entry &e : kEntries) {
        if (std::strcmp(e.id, id) == 0)
            return QString::fromUtf8(e.texts[column]);
    }
    return {};
}

QStringList ExtraTexts::ids()
{
    QStringList all;
    for (const Entry &e : kEntries)
        all << QString::fromLatin1(e.id);
    return all;
}
