/*
 * Holds device descriptions, tables of them and GUID lists, and converts the first two to and from
 * their saved forms. The buffer versions of Save and Load handle the leading order byte and pass
 * the body to the stream versions, which nested data can use directly. Sizes are written as zero
 * and patched once the body is complete. Loading checks each size and count against the bytes
 * left, builds a separate object and moves it into place only when everything fits. A failed
 * stream load thus leaves the target as it was, while a failed buffer load clears it.
 */
#include "gateway/brevix/DeviceDescription.h"

#include "gateway/api/Dorlink.h"
#include "gateway/brevix/ByteStream.h"

#include <cstring>

// Saved forms, all numbers in the byte order named by the first byte of the
// top-level form (0 little-endian, 1 big-endian):
//   description: u8 order, body
//   body: u32 size of the body (this field included), u32 flags, u8 has GUID,
//         GUID (u32, u16, u16, 8 bytes), texts name, instance name, info
//         text, project name (u16 length + bytes), u32 parameter count, then
//         per parameter: text name, text comment, u32 type (0 = none),
//         u32 payload size, payload
//   table: u8 order, table body
//   table body: u32 size of the body (this field included), u32 count,
//         descriptions' bodies
// Nested device tables (parameter type 19) are table bodies in the payload.

namespace {

constexpr uint32_t kParameterNone = 0;
// Smallest description body: size, flags, GUID flag and GUID, four empty
// texts and the count.
constexpr uint32_t kMinDescriptionBody = 4 + 4 + 1 + 16 + 4 * 2 + 4;
// Two empty texts, the type and the payload size: 12 bytes. Load divides by this to bound the
// parameter count.
constexpr uint32_t kMinParameter = 2 + 2 + 4 + 4;

void writeGuid(brevix::ByteWriter& out, const GUID& g) {
    out.u32(g.Data1);
    out.u16(g.Data2);
    out.u16(g.Data3);
    out.raw(g.Data4, sizeof g.Data4);
}

GUID readGuid(brevix::ByteReader& in) {
    GUID g{};
    g.Data1 = in.u32();
    g.Data2 = in.u16();
    g.Data3 = in.u16();
    in.raw(g.Data4, sizeof g.Data4);
    return g;
}

// The marker is a single byte, so it reads the same whatever order the reader was given. Values
// above 1 are refused.
bool readOrder(brevix::ByteReader& in, uint32_t& order) {
    uint8_t marker = in.u8();
    if (!in.ok() || marker > kBrevixBigEndian) return false;
    order = marker;
    return true;
}

// Reads a body's size field and returns a reader over the rest of the body.
brevix::ByteReader bodyReader(brevix::ByteReader& in, uint32_t minimum) {
    uint32_t size = in.u32();
    // The size counts its own four bytes, which are already read: a body of 37 needs 33 more.
    // Testing the minimum first keeps size - 4 from wrapping below zero.
    if (in.ok() && (size < minimum || size - 4 > in.remaining())) in.fail();
    // On a failed reader sub returns a failed reader too, so callers need to test only the body.
    return in.sub(in.ok() ? size - 4 : 0);
}

}  // namespace

// DeviceDescription ----------------------------------------------------------

DeviceDescription::DeviceDescription(const char* name, const char* instanceName, const char* infoText)
    : m_name(name ? name : ""), m_instanceName(instanceName ? instanceName : ""), m_infoText(infoText ? infoText : "") {}

DeviceDescription::~DeviceDescription() = default;

DeviceDescription::DeviceDescription(const DeviceDescription& other) = default;

DeviceDescription& DeviceDescription::operator=(const DeviceDescription& other) = default;

bool DeviceDescription::operator==(const DeviceDescription& other) const {
    // Flags, info text, project name and parameters do not count towards equality. The GUIDs are
    // compared only when both sides have one.
    if (m_name != other.m_name || m_instanceName != other.m_instanceName || m_hasGuid != other.m_hasGuid) return false;
    return !m_hasGuid || m_guid == other.m_guid;
}

void DeviceDescription::Clear() { *this = DeviceDescription(); }

ParameterDesc* DeviceDescription::GetParameter(int index) {
    if (index < 0 || index >= GetCount()) return nullptr;
    return &m_parameters[static_cast<size_t>(index)];
}

const ParameterDesc* DeviceDescription::GetParameter(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return &m_parameters[static_cast<size_t>(index)];
}

ParameterDesc* DeviceDescription::GetParameterByType(uint32_t type, int index) {
    if (index < 0) return nullptr;
    for (ParameterDesc& p : m_parameters) {
        // The index counts down only on entries of the wanted type, as && skips the decrement for
        // others. With types 5, 7, 5, asking for type 5 at index 1 gives the third entry. Entries
        // without a parameter are passed over.
        if (p.GetParameter() && p.GetParameter()->GetType() == type && index-- == 0) return &p;
    }
    return nullptr;
}

int DeviceDescription::AddParameter(const ParameterDesc& parameter) {
    m_parameters.push_back(parameter);
    return GetCount() - 1;
}

// Bits outside the mask keep their value: with flags 0x6, clearing 0x2 leaves 0x4.
void DeviceDescription::SetFlags(uint32_t flags, int value) {
    if (value)
        m_flags |= flags;
    else
        m_flags &= ~flags;
}

void DeviceDescription::SetGUID(const GUID& guid) {
    m_guid = guid;
    m_hasGuid = true;
}

void DeviceDescription::Save(brevix::ByteWriter& out) const {
    size_t start = out.size();
    // Holds the place of the body size, which is known only at the end. With a one-letter name,
    // other texts empty and no parameters, it becomes 38.
    out.u32(0);
    out.u32(m_flags);
    out.u8(m_hasGuid ? 1 : 0);
    // The GUID field is written even when unset, as zeros, so the fields after it do not shift;
    // the flag before it tells the two cases apart.
    writeGuid(out, m_hasGuid ? m_guid : GUID{});
    out.text(m_name);
    out.text(m_instanceName);
    out.text(m_infoText);
    out.text(m_projectName);
    out.u32(static_cast<uint32_t>(m_parameters.size()));
    for (const ParameterDesc& p : m_parameters) {
        out.text(p.GetName());
        out.text(p.GetComment());
        const Parameter* parameter = p.GetParameter();
        out.u32(parameter ? parameter->GetType() : kParameterNone);
        size_t sizeAt = out.size();
        out.u32(0);
        if (parameter) parameter->SavePayload(out);
        // The 4 leaves out the size field itself, unlike the body size, which includes its own.
        // With the field at 50 and the stream ending at 58, the payload size is 4.
        out.patchU32(sizeAt, static_cast<uint32_t>(out.size() - sizeAt - 4));
    }
    out.patchU32(start, static_cast<uint32_t>(out.size() - start));
}

bool DeviceDescription::Load(brevix::ByteReader& in, int depth) {
    // Bounds the recursion, since a parameter's payload may hold a table whose descriptions hold
    // further tables.
    if (depth > brevix::kMaxNesting) return false;
    brevix::ByteReader body = bodyReader(in, kMinDescriptionBody);
    // Filled in place of this object, so the early returns below change nothing here.
    DeviceDescription loaded;
    loaded.m_flags = body.u32();
    uint8_t hasGuid = body.u8();
    GUID guid = readGuid(body);
    if (hasGuid > 1) return false;
    if (hasGuid) loaded.SetGUID(guid);
    loaded.m_name = body.text();
    loaded.m_instanceName = body.text();
    loaded.m_infoText = body.text();
    loaded.m_projectName = body.text();
    uint32_t count = body.u32();
    // Reads after a failure yield zeros, so one test covers the fields above. The division stops
    // an impossible count before the loop: 30 bytes left allow at most 2 parameters.
    if (!body.ok() || count > body.remaining() / kMinParameter) return false;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name = body.text();
        std::string comment = body.text();
        uint32_t type = body.u32();
        uint32_t payloadSize = body.u32();
        // Each payload gets its own reader, so a parameter cannot read into the next one whatever
        // its content.
        brevix::ByteReader payload = body.sub(payloadSize);
        if (!body.ok()) return false;
        std::unique_ptr<Parameter> parameter;
        if (type != kParameterNone) {
            parameter = makeParameter(type);
            // The payload must be used up exactly; leftover bytes mean that size and type
            // disagree, and the whole description is refused.
            if (!parameter || !parameter->LoadPayload(payload, depth) || payload.remaining() != 0) return false;
        } else if (payloadSize != 0) {
            // Type 0 means there is no parameter, so it may not carry payload bytes.
            return false;
        }
        loaded.m_parameters.emplace_back(name.c_str(), comment.c_str(), std::move(parameter));
    }
    // remaining() is 0 on a failed reader as well, so ok() has to be asked too.
    if (!body.ok() || body.remaining() != 0) return false;
    *this = std::move(loaded);
    return true;
}

// Runs a full save into a scratch writer and counts it, order byte included. The cost therefore
// grows with the content.
uint32_t DeviceDescription::GetSize() const {
    brevix::ByteWriter out(kBrevixLittleEndian);
    out.u8(kBrevixLittleEndian);
    Save(out);
    return static_cast<uint32_t>(out.size());
}

uint32_t DeviceDescription::Save(void* buffer) const { return Save(buffer, kBrevixLittleEndian); }

uint32_t DeviceDescription::Save(void* buffer, uint32_t byteOrder) const {
    if (!buffer) return 0;
    // Any nonzero flag becomes 1, because readOrder accepts no marker above 1.
    uint32_t order = byteOrder ? kBrevixBigEndian : kBrevixLittleEndian;
    brevix::ByteWriter out(order);
    out.u8(static_cast<uint8_t>(order));
    Save(out);
    // No buffer size is passed, so the caller must provide room for the whole saved form.
    std::memcpy(buffer, out.bytes().data(), out.size());
    return static_cast<uint32_t>(out.size());
}

uint32_t DeviceDescription::Load(const void* buffer, uint32_t size) {
    brevix::ByteReader marker(buffer, size, kBrevixLittleEndian);
    uint32_t order = 0;
    if (readOrder(marker, order)) {
        // A second reader starts over with the order just found and steps past the marker byte
        // again.
        brevix::ByteReader in(buffer, size, order);
        in.u8();
        // The result counts the order byte and the body. Bytes after the body are accepted, so a
        // caller can go on reading from there.
        if (Load(in, 0)) return static_cast<uint32_t>(in.position());
    }
    Clear();
    DorlinkDllGDebugOut(kDebugChannelApi, "[DeviceDescription::Load] %u bytes are not a device description\n", size);
    return 0;
}

// DeviceTable ----------------------------------------------------------------

DeviceTable::DeviceTable() = default;

DeviceTable::~DeviceTable() = default;

// Goes through the assignment so that devices are duplicated; the unique_ptr elements cannot be
// copied by default.
DeviceTable::DeviceTable(const DeviceTable& other) { *this = other; }

DeviceTable& DeviceTable::operator=(const DeviceTable& other) {
    if (this == &other) return *this;
    // The copies are complete before the old devices go, so an exception while copying leaves this
    // table unchanged.
    std::vector<std::unique_ptr<DeviceDescription>> copies;
    copies.reserve(other.m_devices.size());
    for (const auto& d : other.m_devices) copies.push_back(std::make_unique<DeviceDescription>(*d));
    m_devices = std::move(copies);
    return *this;
}

void DeviceTable::Clear() { m_devices.clear(); }

// The table keeps ownership. The pointer survives AddDevice, which moves only the unique_ptrs, but
// not the removal of its device, Clear, an assignment or a successful load.
DeviceDescription* DeviceTable::GetDevice(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return m_devices[static_cast<size_t>(index)].get();
}

int DeviceTable::AddDevice(const DeviceDescription& description) {
    m_devices.push_back(std::make_unique<DeviceDescription>(description));
    return GetCount() - 1;
}

bool DeviceTable::RemoveDevice(int index) {
    if (index < 0 || index >= GetCount()) return false;
    // Later devices move down by one, so indexes kept from before the removal must be looked up
    // again.
    m_devices.erase(m_devices.begin() + index);
    return true;
}

// Returns the first match, or -1 when there is none or the name is null.
int DeviceTable::FindDevice(const char* instanceName) const {
    if (!instanceName) return -1;
    for (int i = 0; i < GetCount(); ++i)
        if (std::strcmp(m_devices[static_cast<size_t>(i)]->GetInstanceName(), instanceName) == 0) return i;
    return -1;
}

// Matches by DeviceDescription's operator==, so two devices that differ only in flags or
// parameters count as the same.
int DeviceTable::FindDeviceByDescription(const DeviceDescription& description) const {
    for (int i = 0; i < GetCount(); ++i)
        if (*m_devices[static_cast<size_t>(i)] == description) return i;
    return -1;
}

void DeviceTable::Save(brevix::ByteWriter& out) const {
    size_t start = out.size();
    out.u32(0);
    out.u32(static_cast<uint32_t>(m_devices.size()));
    // Each description writes its own size, and all of them use this writer's byte order without a
    // marker of their own.
    for (const auto& d : m_devices) d->Save(out);
    out.patchU32(start, static_cast<uint32_t>(out.size() - start));
}

bool DeviceTable::Load(brevix::ByteReader& in, int depth) {
    if (depth > brevix::kMaxNesting) return false;
    // An empty table is 8 bytes: the size and a count of zero.
    brevix::ByteReader body = bodyReader(in, 8);
    uint32_t count = body.u32();
    // Each description takes at least kMinDescriptionBody, 37 bytes, so 100 bytes left allow at
    // most 2.
    if (!body.ok() || count > body.remaining() / kMinDescriptionBody) return false;
    std::vector<std::unique_ptr<DeviceDescription>> devices;
    for (uint32_t i = 0; i < count; ++i) {
        auto d = std::make_unique<DeviceDescription>();
        // Each call consumes one description from the shared body, which leaves the reader at the
        // start of the next.
        if (!d->Load(body, depth)) return false;
        devices.push_back(std::move(d));
    }
    if (!body.ok() || body.remaining() != 0) return false;
    m_devices = std::move(devices);
    return true;
}

bool DeviceTable::Load(const void* buffer, uint32_t size) {
    Clear();
    brevix::ByteReader marker(buffer, size, kBrevixLittleEndian);
    uint32_t order = 0;
    if (readOrder(marker, order)) {
        brevix::ByteReader in(buffer, size, order);
        in.u8();
        // A table must fill the buffer exactly, whereas DeviceDescription::Load accepts bytes
        // after its body.
        if (Load(in, 0) && in.remaining() == 0) return true;
        Clear();
    }
    DorlinkDllGDebugOut(kDebugChannelApi, "[DeviceTable::Load] %u bytes are not a device table\n", size);
    return false;
}

uint32_t DeviceTable::GetSize() const {
    brevix::ByteWriter out(kBrevixLittleEndian);
    out.u8(kBrevixLittleEndian);
    Save(out);
    return static_cast<uint32_t>(out.size());
}

uint32_t DeviceTable::Save(void* buffer, uint32_t byteOrder) const {
    if (!buffer) return 0;
    uint32_t order = byteOrder ? kBrevixBigEndian : kBrevixLittleEndian;
    brevix::ByteWriter out(order);
    out.u8(static_cast<uint8_t>(order));
    Save(out);
    std::memcpy(buffer, out.bytes().data(), out.size());
    return static_cast<uint32_t>(out.size());
}

// GUIDList -------------------------------------------------------------------

GUIDList::GUIDList() = default;
GUIDList::GUIDList(const GUIDList& other) = default;
GUIDList& GUIDList::operator=(const GUIDList& other) = default;

// Gives the first position when a GUID occurs more than once, and -1 when it is absent.
int GUIDList::Find(const GUID& guid) const {
    for (int i = 0; i < GetCount(); ++i)
        if (m_guids[static_cast<size_t>(i)] == guid) return i;
    return -1;
}

// Duplicates are not filtered out; a caller that wants each GUID once has to ask Find first.
int GUIDList::Add(const GUID& guid) {
    m_guids.push_back(guid);
    return GetCount() - 1;
}
