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
