#pragma once
// Device descriptions, device tables and GUID lists. A description names a
// device (its kind, its instance, texts for the user) and carries its
// parameters; the saved forms travel between the library and the gateway
// server (services 0, 2, 3 and 11) and must be read and written with this
// same code on both sides.
#include "gateway/brevix/BrevixUtil.h"
#include "gateway/brevix/Parameter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brevix {
class ByteReader;
class ByteWriter;
// Device tables nest through device-table parameters; deeper saved forms
// are refused so that hostile input cannot exhaust the stack.
inline constexpr int kMaxNesting = 8;
}  // namespace brevix

class DORLINK_EXPORT DeviceDescription {
public:
    DeviceDescription(const char* name = nullptr, const char* instanceName = nullptr, const char* infoText = nullptr);
    virtual ~DeviceDescription();
    DeviceDescription(const DeviceDescription& other);
    DeviceDescription& operator=(const DeviceDescription& other);
    // The same device: equal name, instance name and GUID (or both without
    // one). Flags and parameter values do not take part.
    bool operator==(const DeviceDescription& other) const;

    // Back to an empty description (no texts, flags, GUID or parameters).
    void Clear();

    // Bytes of the saved form.
    uint32_t GetSize() const;
    // Writes the saved form (GetSize bytes) in little-endian order, or in the
    // order the flag names; returns the bytes written.
    uint32_t Save(void* buffer) const;
    uint32_t Save(void* buffer, uint32_t byteOrder) const;
    // Reads a saved form of either byte order from at most `size` bytes;
    // returns the bytes it took, or 0 (description empty) when they are not
    // a whole saved form.
    uint32_t Load(const void* buffer, uint32_t size);

    int GetCount() const { return static_cast<int>(m_parameters.size()); }
    ParameterDesc* GetParameter(int index);
    const ParameterDesc* GetParameter(int index) const;
    // The index-th parameter (from 0) of the given type, or null.
    ParameterDesc* GetParameterByType(uint32_t type, int index);
    int AddParameter(const ParameterDesc& parameter);

    // Nonzero when any of the flag bits is set.
    uint32_t GetFlags(uint32_t flag) const { return m_flags & flag; }
    // Sets the bits, or clears them when `value` is 0.
    void SetFlags(uint32_t flags, int value);

    const char* GetName() const { return m_name.c_str(); }
    const char* GetInstanceName() const { return m_instanceName.c_str(); }
    void SetInstanceName(const char* name) { m_instanceName = name ? name : ""; }
    const char* GetInfoText() const { return m_infoText.c_str(); }
    const char* GetProjectName() const { return m_projectName.c_str(); }
    void SetProjectName(const char* name) { m_projectName = name ? name : ""; }
    // The GUID, or null when the description has none.
    const GUID* GetGUID() const { return m_hasGuid ? &m_guid : nullptr; }
    bool HasGUID() const { return m_hasGuid; }
    void SetGUID(const GUID& guid);

    void Save(brevix::ByteWriter& out) const;
    bool Load(brevix::ByteReader& in, int depth);

private:
    std::string m_name;
    std::string m_instanceName;
    std::string m_infoText;
    std::string m_projectName;
    uint32_t m_flags = 0;
    bool m_hasGuid = false;
    GUID m_guid{};
    std::vector<ParameterDesc> m_parameters;
};

// An ordered list of descriptions, owned by the table.
class DORLINK_EXPORT DeviceTable {
public:
    DeviceTable();
    virtual ~DeviceTable();
    DeviceTable(const DeviceTable& other);
    DeviceTable& operator=(const DeviceTable& other);

    void Clear();
    // Replaces the contents with the saved table in at most `size` bytes;
    // false (table empty) when the bytes are not a whole saved table.
    bool Load(const void* buffer, uint32_t size);
    uint32_t GetSize() const;
    uint32_t Save(void* buffer, uint32_t byteOrder = kBrevixLittleEndian) const;

    int GetCount() const { return static_cast<int>(m_devices.size()); }
    DeviceDescription* GetDevice(int index) const;
    // Adds a copy; returns its index.
    int AddDevice(const DeviceDescription& description);
    bool RemoveDevice(int index);
    // Index of the first device with the instance name, -1 when none.
    int FindDevice(const char* instanceName) const;
    // Index of the first device equal to the description, -1 when none.
    int FindDeviceByDescription(const DeviceDescription& description) const;

    void Save(brevix::ByteWriter& out) const;
    bool Load(brevix::ByteReader& in, int depth);

private:
    std::vector<std::unique_ptr<DeviceDescription>> m_devices;
};

class DORLINK_EXPORT GUIDList {
public:
    GUIDList();
    GUIDList(const GUIDList& other);
    GUIDList& operator=(const GUIDList& other);
    int GetCount() const { return static_cast<int>(m_guids.size()); }
    // Index of the GUID, negative when absent.
    int Find(const GUID& guid) const;
    int Add(const GUID& guid);

private:
    std::vector<GUID> m_guids;
};
