// Saved device tables and descriptions from outside bytes (gateway replies).
#include "gateway/brevix/DeviceDescription.h"
#include "tests/fuzz/FuzzQuiet.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    DeviceTable table;
    if (table.Load(data, static_cast<uint32_t>(size))) {
        // Save is given no buffer length, so GetSize has to cover all it writes; a vector of
        // exactly that size lets a memory checker catch a write past it.
        std::vector<uint8_t> out(table.GetSize());
        table.Save(out.data(), kBrevixBigEndian);
        for (int i = 0; i < table.GetCount(); ++i) {
            DeviceDescription* d = table.GetDevice(i);
            for (int p = 0; p < d->GetCount(); ++p)
                if (Parameter* parameter = d->GetParameter(p)->GetParameter()) {
                    parameter->GetValueText();
                    parameter->Inc(1);
                    parameter->Last();
                }
        }
    }
    // The same bytes are read again from their start as a single description, whether or not the
    // table accepted them.
    DeviceDescription description;
    description.Load(data, static_cast<uint32_t>(size));
    return 0;
}
