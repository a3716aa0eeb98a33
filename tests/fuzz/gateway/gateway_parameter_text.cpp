// Values typed into the parameters dialog (any text a user or a pasted
// clipboard gives): the first byte picks the kind (plain integer, integer,
// 32-bit and 64-bit real ranges, enumeration; modulo 5), the next 16 bytes
// hold the bounds (two 32-bit or two 64-bit values), the next 4 a step, and
// the rest is the text. A refused text leaves the value as it was; an
// accepted one lies within the bounds; the value's own text is accepted
// again and gives the same value, also after a step.
#include "tests/fuzz/FuzzQuiet.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "gateway/brevix/Parameter.h"

namespace {

template <typename T>
T take(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

bool sameValue(const Parameter& a, const Parameter& b) {
    if (a.GetValue() != b.GetValue()) return false;
    if (auto* r = dynamic_cast<const ParameterSubRangeReal*>(&a)) {
        const float x = r->GetReal(), y = dynamic_cast<const ParameterSubRangeReal&>(b).GetReal();
        return std::memcmp(&x, &y, sizeof x) == 0 || (x == 0.0f && y == 0.0f);
    }
    if (auto* r = dynamic_cast<const ParameterSubRangeLReal*>(&a)) {
        const double x = r->GetReal(), y = dynamic_cast<const ParameterSubRangeLReal&>(b).GetReal();
        return std::memcmp(&x, &y, sizeof x) == 0 || (x == 0.0 && y == 0.0);
    }
    return true;
}

// The value's own text is taken back unchanged.
void checkRoundTrip(Parameter& parameter) {
    const std::string text = parameter.GetValueText();
    std::unique_ptr<Parameter> copy = parameter.Clone();
    if (!copy->SetValue(text.c_str()) || !sameValue(*copy, parameter)) std::abort();
}

bool withinBounds(const Parameter& parameter) {
    if (auto* r = dynamic_cast<const ParameterSubRange*>(&parameter))
        return r->GetValue() >= r->GetLower() && r->GetValue() <= r->GetUpper();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size < 21) return 0;
    const int32_t step = take<int32_t>(data + 17);
    std::unique_ptr<Parameter> parameter;
    switch (data[0] % 5) {
        case 0:
            parameter = std::make_unique<ParameterSimple>(take<int32_t>(data + 1));
            break;
        case 1: {
            int32_t lower = take<int32_t>(data + 1), upper = take<int32_t>(data + 9);
            if (lower > upper) std::swap(lower, upper);
            parameter = std::make_unique<ParameterSubRange>(lower, upper, lower);
            break;
        }
        case 2: {
            float lower = take<float>(data + 1), upper = take<float>(data + 9);
            // The saved form refuses such bounds; endless ones would make the
            // value's text "inf", which no entry takes.
            if (!(lower <= upper) || !std::isfinite(lower) || !std::isfinite(upper)) return 0;
            parameter = std::make_unique<ParameterSubRangeReal>(lower, upper, lower);
            break;
        }
        case 3: {
            double lower = take<double>(data + 1), upper = take<double>(data + 9);
            if (!(lower <= upper) || !std::isfinite(lower) || !std::isfinite(upper)) return 0;
            parameter = std::make_unique<ParameterSubRangeLReal>(lower, upper, lower);
            break;
        }
        default: {
            auto choices = std::make_unique<ParameterEnum>();
            for (const char* text : {"Off", "On", "auto", ""}) choices->AddValue(EnumVal(0, text));
            choices->SetRawValue(data[1] % 4);
            parameter = std::move(choices);
            break;
        }
    }
    std::string text(reinterpret_cast<const char*>(data + 21), size - 21);
    text.resize(std::char_traits<char>::length(text.c_str()));

    std::unique_ptr<Parameter> before = parameter->Clone();
    if (!parameter->SetValue(text.c_str())) {
        if (!sameValue(*parameter, *before)) std::abort();
    }
    if (!withinBounds(*parameter)) std::abort();
    checkRoundTrip(*parameter);
    parameter->Inc(step);
    if (!withinBounds(*parameter)) std::abort();
    checkRoundTrip(*parameter);
    parameter->Last();
    checkRoundTrip(*parameter);
    return 0;
}
