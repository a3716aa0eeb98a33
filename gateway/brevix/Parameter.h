#pragma once
// Parameters of a device: a typed current value that the parameters dialog
// shows as text, sets from text and steps.
#include "gateway/api/DorlinkExport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brevix {
class ByteReader;
class ByteWriter;
}  // namespace brevix

class DeviceTable;
class DeviceDescription;

// Parameter types; the dialog steps types 1 and 15 and edits 2 to 18 as text.
enum ParameterType : uint32_t {
    kParameterEnum = 1,
    kParameterInteger = 2,
    kParameterSubRange = 3,
    kParameterSubRangeReal = 4,
    kParameterSubRangeLReal = 5,
    kParameterDeviceTable = 19,
};

// An integer parameter without bounds; the base of every parameter kind.
// Its first field is the current value (an index for enumerations and device
// tables).
class DORLINK_EXPORT Parameter {
public:
    explicit Parameter(uint32_t type = kParameterInteger, int32_t value = 0);
    virtual ~Parameter();
    // Copies are exported so that hosts copy parameters with this code.
    Parameter(const Parameter& other);
    Parameter& operator=(const Parameter& other);

    uint32_t GetType() const { return m_type; }
    int32_t GetValue() const { return m_value; }
    // Sets the current value or index as it is (no range check).
    void SetRawValue(int32_t value) { m_value = value; }

    virtual std::string GetValueText() const;
    // Takes the value from text; false (value unchanged) when the text is
    // not a valid value of this parameter.
    virtual bool SetValue(const char* text);
    // Moves the value by `step`, stopping at the bounds.
    virtual void Inc(int32_t step);
    virtual void First();
    virtual void Last();
    virtual std::unique_ptr<Parameter> Clone() const;

    // The type-specific part of the saved form; Load returns false on bad bytes.
    virtual void SavePayload(brevix::ByteWriter& out) const;
    virtual bool LoadPayload(brevix::ByteReader& in, int depth);

protected:
    int32_t m_value;
    uint32_t m_type;
};

// A plain integer parameter.
class DORLINK_EXPORT ParameterSimple : public Parameter {
public:
    explicit ParameterSimple(int32_t value = 0) : Parameter(kParameterInteger, value) {}
    ParameterSimple(const ParameterSimple& other);
    ParameterSimple& operator=(const ParameterSimple& other);
    std::unique_ptr<Parameter> Clone() const override;
};

// An integer within [lower, upper].
class DORLINK_EXPORT ParameterSubRange : public Parameter {
public:
    ParameterSubRange(int32_t lower = 0, int32_t upper = 0, int32_t value = 0);
    ParameterSubRange(const ParameterSubRange& other);
    ParameterSubRange& operator=(const ParameterSubRange& other);
    int32_t GetLower() const { return m_lower; }
    int32_t GetUpper() const { return m_upper; }
    bool SetValue(const char* text) override;
    void Inc(int32_t step) override;
    void First() override;
    void Last() override;
    std::unique_ptr<Parameter> Clone() const override;
    void SavePayload(brevix::ByteWriter& out) const override;
    bool LoadPayload(brevix::ByteReader& in, int depth) override;

private:
    int32_t m_lower;
    int32_t m_upper;
};

// A 32-bit real within [lower, upper]; steps are whole units.
class DORLINK_EXPORT ParameterSubRangeReal : public Parameter {
public:
    ParameterSubRangeReal(float lower = 0.0f, float upper = 0.0f, float value = 0.0f);
    ParameterSubRangeReal(const ParameterSubRangeReal& other);
    ParameterSubRangeReal& operator=(const ParameterSubRangeReal& other);
    float GetReal() const { return m_real; }
    std::string GetValueText() const override;
    bool SetValue(const char* text) override;
    void Inc(int32_t step) override;
    void First() override;
    void Last() override;
    std::unique_ptr<Parameter> Clone() const override;
    void SavePayload(brevix::ByteWriter& out) const override;
    bool LoadPayload(brevix::ByteReader& in, int depth) override;

private:
    float m_lower;
    float m_upper;
    float m_real;
};

// A 64-bit real within [lower, upper]; steps are whole units.
class DORLINK_EXPORT ParameterSubRangeLReal : public Parameter {
public:
    ParameterSubRangeLReal(double lower = 0.0, double upper = 0.0, double value = 0.0);
    ParameterSubRangeLReal(const ParameterSubRangeLReal& other);
    ParameterSubRangeLReal& operator=(const ParameterSubRangeLReal& other);
    double GetReal() const { return m_real; }
    std::string GetValueText() const override;
    bool SetValue(const char* text) override;
    void Inc(int32_t step) override;
    void First() override;
    void Last() override;
    std::unique_ptr<Parameter> Clone() const override;
    void SavePayload(brevix::ByteWriter& out) const override;
    bool LoadPayload(brevix::ByteReader& in, int depth) override;

private:
    double m_lower;
    double m_upper;
    double m_real;
};

// One choice of an enumeration: its value and its text.
class DORLINK_EXPORT EnumVal {
public:
    EnumVal(int32_t value = 0, const char* text = nullptr);
    virtual ~EnumVal();
    EnumVal(const EnumVal& other);
    EnumVal& operator=(const EnumVal& other);
    int32_t GetVal() const { return m_val; }
    const char* GetText() const { return m_text.c_str(); }

private:
    int32_t m_val;
    std::string m_text;
};

// A choice among texts; the current value is the index of the choice.
class DORLINK_EXPORT ParameterEnum : public Parameter {
public:
    ParameterEnum();
    ParameterEnum(const ParameterEnum& other);
    ParameterEnum& operator=(const ParameterEnum& other);
    int AddValue(const EnumVal& value);  // index of the new choice
    int GetCount() const { return static_cast<int>(m_values.size()); }
    const EnumVal* GetEnumVal(int index) const;
    // The current choice, or null when the index is out of range.
    const EnumVal* GetCurrent() const { return GetEnumVal(m_value); }
    std::string GetValueText() const override;
    // Accepts a choice's text (ASCII case ignored).
    bool SetValue(const char* text) override;
    void Inc(int32_t step) override;
    void First() override;
    void Last() override;
    std::unique_ptr<Parameter> Clone() const override;
    void SavePayload(brevix::ByteWriter& out) const override;
    bool LoadPayload(brevix::ByteReader& in, int depth) override;

private:
    std::vector<EnumVal> m_values;
};

// A choice among the devices of a table (sub-devices reached through a
// channel); the current value is the index of the current device.
class DORLINK_EXPORT ParameterDeviceTable : public Parameter {
public:
    ParameterDeviceTable();
    ~ParameterDeviceTable() override;
    ParameterDeviceTable(const ParameterDeviceTable& other);
    ParameterDeviceTable& operator=(const ParameterDeviceTable& other);

    DeviceTable* GetDeviceTable() { return m_table.get(); }
    const DeviceTable* GetDeviceTable() const { return m_table.get(); }
    // The device at the current index, or null.
    DeviceDescription* GetCurrentDevice() const;
    std::string GetValueText() const override;
    // Accepts a device's instance name.
    bool SetValue(const char* text) override;
    void Inc(int32_t step) override;
    void First() override;
    void Last() override;
    std::unique_ptr<Parameter> Clone() const override;
    void SavePayload(brevix::ByteWriter& out) const override;
    bool LoadPayload(brevix::ByteReader& in, int depth) override;

private:
    std::unique_ptr<DeviceTable> m_table;
};

// Makes an empty parameter of a saved type; null for a type not known here.
std::unique_ptr<Parameter> makeParameter(uint32_t type);

// A device's parameter with its name and comment; owns the parameter.
class DORLINK_EXPORT ParameterDesc {
public:
    ParameterDesc(const char* name = nullptr, const char* comment = nullptr,
                  std::unique_ptr<Parameter> parameter = nullptr);
    virtual ~ParameterDesc();
    ParameterDesc(const ParameterDesc& other);
    ParameterDesc& operator=(const ParameterDesc& other);

    Parameter* GetParameter() { return m_parameter.get(); }
    const Parameter* GetParameter() const { return m_parameter.get(); }
    const char* GetName() const { return m_name.c_str(); }
    const char* GetComment() const { return m_comment.c_str(); }

private:
    std::string m_name;
    std::string m_comment;
    std::unique_ptr<Parameter> m_parameter;
};
