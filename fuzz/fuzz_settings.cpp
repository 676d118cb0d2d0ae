// Fuzz target for the settings-file reader: any bytes as the contents of a
// *.ECU file, through the one check the window and pellamor-cli share
// (SettingsRecord::Validate) and, when it passes, Decode. Checks: a record
// that passes decodes, and its fields written again by Encode pass the
// check and decode to the same fields.

#include "files/settingsrecord.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char *rule)
{
    if (!ok) {
        std::fprintf(stderr, "settings file rule broken: %s\n", rule);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (SettingsRecord::Validate(bytes) != SettingsRecord::Validity::Valid)
        return 0;
    const EcuSettings settings = SettingsRecord::Decode(bytes);
    const QByteArray again = SettingsRecord::Encode(settings);
    check(SettingsRecord::Validate(again) == SettingsRecord::Validity::Valid, "a decoded record encodes to a valid one");
    check(SettingsRecord::Decode(again) == settings, "and decodes to the same fields");
    return 0;
}
