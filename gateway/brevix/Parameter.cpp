/*
 * Implements the typed values a device parameter can hold, with the conversions between value,
 * text and saved bytes. Each kind overrides the parts of Parameter where it differs: the bounded
 * kinds check or clamp against their limits, while enumerations and device tables treat m_value as
 * an index. For loading, makeParameter creates an empty object for a type and LoadPayload then
 * fills it, reading fields in the order SavePayload wrote them. ParameterDesc owns one such object
 * and copies it through Clone, so the copy keeps its actual kind.
 */
#include "gateway/brevix/Parameter.h"
#include "platform/Text.h"

#include "gateway/brevix/ByteStream.h"
#include "gateway/brevix/DeviceDescription.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

// Takes a sum already made in 64 bits, where adding two int32_t values cannot overflow, and holds
// it at the nearer int32_t limit.
int32_t clampToInt32(int64_t v) {
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

// Whole text as a number; no blanks, no trailing characters.
template <typename T>
bool parseWhole(const char* text, T& value) {
    if (!text || !*text) return false;
    const char* end = text + std::strlen(text);
    const char* begin = text;
    if (*begin == '+') ++begin;  // from_chars takes no '+'
    auto result = std::from_chars(begin, end, value);
    // The first test catches text that is no number or does not fit T, the second catches
    // leftovers such as the "x" in "12x". In that last case value has already been written, so
    // callers parse into a local and copy it only on success.
    if (result.ec != std::errc() || result.ptr != end) return false;
    // from_chars also reads "inf" and "nan". NaN has to be stopped here, because the callers'
    // tests v < lower and v > upper are both false for it.
    if constexpr (std::is_floating_point_v<T>) return std::isfinite(value);
    return true;
}

// Without a format or precision, to_chars writes the fewest digits that read back as the same T,
// so 0.1f becomes "0.1" and the text given to the user can return through SetValue without
// changing the value. 64 characters are ample for a float or double in this form.
template <typename T>
std::string shortestText(T value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Moves an index by `step` within [0, count - 1]; unchanged for no entries.
int32_t stepIndex(int32_t index, int32_t step, int count) {
    if (count <= 0) return index;
    int64_t next = int64_t(index) + step;
    if (next < 0) next = 0;
    if (next > count - 1) next = count - 1;
    return static_cast<int32_t>(next);
}

// Both bounds are inclusive. All three arguments must have one type, so a call that mixes float
// and double has to name T.
template <typename T>
T clampReal(T v, T lower, T upper) {
    return v < lower ? lower : (v > upper ? upper : v);
}

}  // namespace

// Parameter ------------------------------------------------------------------

Parameter::Parameter(uint32_t type, int32_t value) : m_value(value), m_type(type) {}

// Every copy is deep (a parameter owns what it points to), so a copy and its
// original never free the same data.
Parameter::Parameter(const Parameter& other) = default;
Parameter& Parameter::operator=(const Parameter& other) = default;
ParameterSimple::ParameterSimple(const ParameterSimple& other) = default;
ParameterSimple& ParameterSimple::operator=(const ParameterSimple& other) = default;
ParameterSubRange::ParameterSubRange(const ParameterSubRange& other) = default;
ParameterSubRange& ParameterSubRange::operator=(const ParameterSubRange& other) = default;
ParameterSubRangeReal::ParameterSubRangeReal(const ParameterSubRangeReal& other) = default;
ParameterSubRangeReal& ParameterSubRangeReal::operator=(const ParameterSubRangeReal& other) = default;
ParameterSubRangeLReal::ParameterSubRangeLReal(const ParameterSubRangeLReal& other) = default;
ParameterSubRangeLReal& ParameterSubRangeLReal::operator=(const ParameterSubRangeLReal& other) = default;
EnumVal::EnumVal(int32_t value, const char* text) : m_val(value), m_text(text ? text : "") {}
EnumVal::EnumVal(const EnumVal& other) = default;
EnumVal& EnumVal::operator=(const EnumVal& other) = default;
ParameterEnum::ParameterEnum(const ParameterEnum& other) = default;
ParameterEnum& ParameterEnum::operator=(const ParameterEnum& other) = default;

Parameter::~Parameter() = default;

// Bounded integers use this too, while the real, enumeration and device table kinds override it.
std::string Parameter::GetValueText() const { return std::to_string(m_value); }

bool Parameter::SetValue(const char* text) {
    int32_t v;
    if (!parseWhole(text, v)) return false;
    m_value = v;
    return true;
}

// The limits of int32_t act as the bounds here: 2147483647 stepped by 1 stays 2147483647 instead
// of wrapping.
void Parameter::Inc(int32_t step) { m_value = clampToInt32(int64_t(m_value) + step); }

// An unbounded integer has no first or last value to go to, so both calls leave it alone.
void Parameter::First() {}

void Parameter::Last() {}

// A derived kind must override this. Otherwise its copy would be a bare Parameter without its
// bounds, choices or table.
std::unique_ptr<Parameter> Parameter::Clone() const { return std::make_unique<Parameter>(*this); }

// The type is not part of the payload, so the reader must know it beforehand to pick the object
// whose LoadPayload understands these bytes.
void Parameter::SavePayload(brevix::ByteWriter& out) const { out.i32(m_value); }

bool Parameter::LoadPayload(brevix::ByteReader& in, int) {
    m_value = in.i32();
    return in.ok();
}

std::unique_ptr<Parameter> ParameterSimple::Clone() const { return std::make_unique<ParameterSimple>(*this); }

// ParameterSubRange ----------------------------------------------------------

ParameterSubRange::ParameterSubRange(int32_t lower, int32_t upper, int32_t value)
    : Parameter(kParameterSubRange, value), m_lower(lower), m_upper(upper) {}

bool ParameterSubRange::SetValue(const char* text) {
    int32_t v;
    // The parse must come first: v has no initial value, and || reaches the range tests only after
    // parsing has succeeded. Both bounds are themselves accepted.
    if (!parseWhole(text, v) || v < m_lower || v > m_upper) return false;
    m_value = v;
    return true;
}

// Adds in 64 bits before clamping, so a large step cannot wrap to the other end. In the range 0 to
// 10, value 8 stepped by 5 gives 13 and is held at 10.
void ParameterSubRange::Inc(int32_t step) {
    int64_t next = int64_t(m_value) + step;
    if (next < m_lower) next = m_lower;
    if (next > m_upper) next = m_upper;
    m_value = static_cast<int32_t>(next);
}

void ParameterSubRange::First() { m_value = m_lower; }

void ParameterSubRange::Last() { m_value = m_upper; }

std::unique_ptr<Parameter> ParameterSubRange::Clone() const { return std::make_unique<ParameterSubRange>(*this); }

void ParameterSubRange::SavePayload(brevix::ByteWriter& out) const {
    out.i32(m_value);
    out.i32(m_lower);
    out.i32(m_upper);
}

bool ParameterSubRange::LoadPayload(brevix::ByteReader& in, int) {
    // Initializers in one declaration run from left to right, so this reads value, lower, upper,
    // just as SavePayload writes them. Reordering the names would mix up the fields.
    int32_t value = in.i32(), lower = in.i32(), upper = in.i32();
    // Members are assigned only after every test has passed, so a refused payload leaves the old
    // value and bounds in place.
    if (!in.ok() || lower > upper || value < lower || value > upper) return false;
    m_value = value;
    m_lower = lower;
    m_upper = upper;
    return true;
}

// ParameterSubRangeReal ------------------------------------------------------

ParameterSubRangeReal::ParameterSubRangeReal(float lower, float upper, float value)
    : Parameter(kParameterSubRangeReal, 0), m_lower(lower), m_upper(upper), m_real(value) {}

std::string ParameterSubRangeReal::GetValueText() const { return shortestText(m_real); }

bool ParameterSubRangeReal::SetValue(const char* text) {
    float v;
    // Parsing straight to float rounds the text as a float bound is rounded. With a lower bound of
    // 0.1f, "0.1" is therefore accepted; read as a double it would fall just below the bound.
    if (!parseWhole(text, v) || v < m_lower || v > m_upper) return false;
    // The current value of a real kind lives in m_real. The base's m_value is not updated, so use
    // GetReal and not GetValue to read it.
    m_real = v;
    return true;
}

void ParameterSubRangeReal::Inc(int32_t step) {
    // The sum is made and clamped in double and narrowed last. As both bounds are floats, rounding
    // cannot carry the result outside them. In the range 0 to 4, value 1.5 stepped by 3 gives 4.5
    // and becomes 4.
    m_real = static_cast<float>(clampReal<double>(double(m_real) + step, m_lower, m_upper));
}

void ParameterSubRangeReal::First() { m_real = m_lower; }

void ParameterSubRangeReal::Last() { m_real = m_upper; }

std::unique_ptr<Parameter> ParameterSubRangeReal::Clone() const {
    return std::make_unique<ParameterSubRangeReal>(*this);
}

void ParameterSubRangeReal::SavePayload(brevix::ByteWriter& out) const {
    out.f32(m_real);
    out.f32(m_lower);
    out.f32(m_upper);
}

bool ParameterSubRangeReal::LoadPayload(brevix::ByteReader& in, int) {
    float value = in.f32(), lower = in.f32(), upper = in.f32();
    // Comparisons are false for NaN, so NaN in any field is refused too.
    if (!in.ok() || !(lower <= upper) || !(value >= lower && value <= upper)) return false;
    m_real = value;
    m_lower = lower;
    m_upper = upper;
    return true;
}

// ParameterSubRangeLReal -----------------------------------------------------

ParameterSubRangeLReal::ParameterSubRangeLReal(double lower, double upper, double value)
    : Parameter(kParameterSubRangeLReal, 0), m_lower(lower), m_upper(upper), m_real(value) {}

std::string ParameterSubRangeLReal::GetValueText() const { return shortestText(m_real); }

bool ParameterSubRangeLReal::SetValue(const char* text) {
    double v;
    // As in the other bounded kinds, text outside the range is refused, whereas Inc clamps to the
    // nearer bound.
    if (!parseWhole(text, v) || v < m_lower || v > m_upper) return false;
    m_real = v;
    return true;
}

void ParameterSubRangeLReal::Inc(int32_t step) { m_real = clampReal(m_real + step, m_lower, m_upper); }

void ParameterSubRangeLReal::First() { m_real = m_lower; }

void ParameterSubRangeLReal::Last() { m_real = m_upper; }

std::unique_ptr<Parameter> ParameterSubRangeLReal::Clone() const {
    return std::make_unique<ParameterSubRangeLReal>(*this);
}

void ParameterSubRangeLReal::SavePayload(brevix::ByteWriter& out) const {
    out.f64(m_real);
    out.f64(m_lower);
    out.f64(m_upper);
}

bool ParameterSubRangeLReal::LoadPayload(brevix::ByteReader& in, int) {
    double value = in.f64(), lower = in.f64(), upper = in.f64();
    // The tests are written as negated successes so that NaN fails them; lower > upper would let
    // it through.
    if (!in.ok() || !(lower <= upper) || !(value >= lower && value <= upper)) return false;
    m_real = value;
    m_lower = lower;
    m_upper = upper;
    return true;
}

// EnumVal and ParameterEnum --------------------------------------------------

EnumVal::~EnumVal() = default;

// Starts with no choices and index 0, so GetCurrent is null until AddValue is called, and the
// first choice added becomes the current one.
ParameterEnum::ParameterEnum() : Parameter(kParameterEnum, 0) {}

int ParameterEnum::AddValue(const EnumVal& value) {
    m_values.push_back(value);
    return static_cast<int>(m_values.size()) - 1;
}

// The pointer leads into m_values and is good only until the list changes: AddValue may move the
// elements and a successful LoadPayload replaces them.
const EnumVal* ParameterEnum::GetEnumVal(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return &m_values[static_cast<size_t>(index)];
}

std::string ParameterEnum::GetValueText() const {
    const EnumVal* current = GetCurrent();
    return current ? current->GetText() : "";
}

// Stores the position of the match, not the choice's own GetVal number. With the choices "Off" and
// "On", the text "ON" gives 1. If two texts match, the earlier one wins.
bool ParameterEnum::SetValue(const char* text) {
    if (!text) return false;
    for (int i = 0; i < GetCount(); ++i) {
        if (platform::equalsIgnoreAsciiCase(m_values[static_cast<size_t>(i)].GetText(), text)) {
            m_value = i;
            return true;
        }
    }
    return false;
}

// Stops at the ends without wrapping around: among 3 choices, index 1 stepped by 5 gives 2. An
// empty list leaves the index as it was.
void ParameterEnum::Inc(int32_t step) { m_value = stepIndex(m_value, step, GetCount()); }

void ParameterEnum::First() {
    if (GetCount() > 0) m_value = 0;
}

void ParameterEnum::Last() {
    // Without the guard an empty list would give index -1.
    if (GetCount() > 0) m_value = GetCount() - 1;
}

std::unique_ptr<Parameter> ParameterEnum::Clone() const { return std::make_unique<ParameterEnum>(*this); }

void ParameterEnum::SavePayload(brevix::ByteWriter& out) const {
    out.i32(m_value);
    // The count precedes the choices because LoadPayload needs it to know how many pairs of number
    // and text follow.
    out.u32(static_cast<uint32_t>(m_values.size()));
    for (const EnumVal& v : m_values) {
        out.i32(v.GetVal());
        out.text(v.GetText());
    }
}

bool ParameterEnum::LoadPayload(brevix::ByteReader& in, int) {
    int32_t index = in.i32();
    uint32_t count = in.u32();
    std::vector<EnumVal> values;
    // Each choice takes at least 6 bytes: a count beyond that is a lie.
    if (!in.ok() || count > in.remaining() / 6) return false;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t v = in.i32();
        std::string text = in.text();
        if (!in.ok()) return false;
        values.emplace_back(v, text.c_str());
    }
    // The index is taken over without comparing it with the count. One out of range makes
    // GetCurrent null and the value text empty, and the next Inc brings it back into the list if
    // there are choices.
    m_value = index;
    m_values = std::move(values);
    return true;
}

// ParameterDeviceTable -------------------------------------------------------

ParameterDeviceTable::ParameterDeviceTable()
    : Parameter(kParameterDeviceTable, 0), m_table(std::make_unique<DeviceTable>()) {}

// Defined here because the header only forward-declares DeviceTable, and unique_ptr needs the
// complete type to delete it.
ParameterDeviceTable::~ParameterDeviceTable() = default;

// The other table can be dereferenced unchecked: every constructor creates one, and LoadPayload
// only ever swaps in another that exists.
ParameterDeviceTable::ParameterDeviceTable(const ParameterDeviceTable& other)
    : Parameter(other), m_table(std::make_unique<DeviceTable>(*other.m_table)) {}

// Copies into the existing table object, so a pointer obtained from GetDeviceTable still refers to
// this parameter's table afterwards.
ParameterDeviceTable& ParameterDeviceTable::operator=(const ParameterDeviceTable& other) {
    if (this != &other) {
        Parameter::operator=(other);
        *m_table = *other.m_table;
    }
    return *this;
}

DeviceDescription* ParameterDeviceTable::GetCurrentDevice() const { return m_table->GetDevice(m_value); }

std::string ParameterDeviceTable::GetValueText() const {
    DeviceDescription* current = GetCurrentDevice();
    return current ? current->GetInstanceName() : "";
}

bool ParameterDeviceTable::SetValue(const char* text) {
    // The current device is kept as an index, not a pointer, so adding or removing devices in the
    // table can change which device it means.
    int index = m_table->FindDevice(text);
    if (index < 0) return false;
    m_value = index;
    return true;
}

void ParameterDeviceTable::Inc(int32_t step) { m_value = stepIndex(m_value, step, m_table->GetCount()); }

void ParameterDeviceTable::First() {
    if (m_table->GetCount() > 0) m_value = 0;
}

void ParameterDeviceTable::Last() {
    if (m_table->GetCount() > 0) m_value = m_table->GetCount() - 1;
}

std::unique_ptr<Parameter> ParameterDeviceTable::Clone() const {
    return std::make_unique<ParameterDeviceTable>(*this);
}

void ParameterDeviceTable::SavePayload(brevix::ByteWriter& out) const {
    out.i32(m_value);
    m_table->Save(out);
}

bool ParameterDeviceTable::LoadPayload(brevix::ByteReader& in, int depth) {
    int32_t index = in.i32();
    auto table = std::make_unique<DeviceTable>();
    // The depth grows by one for each table inside a table, which lets nested loading be limited.
    // The other kinds hold no nested tables and ignore the argument.
    if (!in.ok() || !table->Load(in, depth + 1)) return false;
    m_value = index;
    // Replaces the table object itself, so pointers taken earlier from GetDeviceTable or
    // GetCurrentDevice are no longer valid.
    m_table = std::move(table);
    return true;
}

// Callers must check for null: type 15, for example, has no class here although the dialog steps
// it. The bounded kinds start with all limits at 0 and get real ones from LoadPayload.
std::unique_ptr<Parameter> makeParameter(uint32_t type) {
    switch (type) {
    case kParameterEnum: return std::make_unique<ParameterEnum>();
    case kParameterInteger: return std::make_unique<ParameterSimple>();
    case kParameterSubRange: return std::make_unique<ParameterSubRange>();
    case kParameterSubRangeReal: return std::make_unique<ParameterSubRangeReal>();
    case kParameterSubRangeLReal: return std::make_unique<ParameterSubRangeLReal>();
    case kParameterDeviceTable: return std::make_unique<ParameterDeviceTable>();
    default: return nullptr;
    }
}

// ParameterDesc --------------------------------------------------------------

ParameterDesc::ParameterDesc(const char* name, const char* comment, std::unique_ptr<Parameter> parameter)
    : m_name(name ? name : ""), m_comment(comment ? comment : ""), m_parameter(std::move(parameter)) {}

ParameterDesc::~ParameterDesc() = default;

ParameterDesc::ParameterDesc(const ParameterDesc& other)
    : m_name(other.m_name),
      m_comment(other.m_comment),
      m_parameter(other.m_parameter ? other.m_parameter->Clone() : nullptr) {}

ParameterDesc& ParameterDesc::operator=(const ParameterDesc& other) {
    if (this != &other) {
        m_name = other.m_name;
        m_comment = other.m_comment;
        // Clone is virtual and so copies the actual kind; a description without a parameter stays
        // without one. The previous parameter is deleted, which invalidates pointers from
        // GetParameter.
        m_parameter = other.m_parameter ? other.m_parameter->Clone() : nullptr;
    }
    return *this;
}
