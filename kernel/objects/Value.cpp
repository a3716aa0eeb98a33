/*
 * Holds a value whose type is known only at run time. The payload is a heap vector of the element
 * type, with one element for a scalar and any number for an array, and visitElementType turns the
 * type code back into that C++ type for each operation. type_ and payload_ must change together,
 * because the code decides how the payload is read and deleted.
 */
#include "kernel/objects/Value.h"

namespace vexel::kernel {

namespace {

int32_t elementCode(int32_t code) { return isArrayCode(code) ? code - VT_ARRAY_OFFSET : code; }

}  // namespace

const char* valueTypeName(int32_t code) {
    static const char* const names[] = {"",     "void", "int",   "float", "string", "vec2",
                                        "vec3", "vec4", "mat22", "mat33", "mat44",  "l3Object"};
    // An array is named after its element type.
    code = elementCode(code);
    return (code >= VT_EMPTY && code <= VT_OBJECT) ? names[code] : "";
}

Value::Value(const Value& other) : type_(other.type_) {
    payload_ = visitElementType(
        elementCode(type_),
        [&](auto tag) -> void* {
            using E = typename decltype(tag)::type;
            return new std::vector<E>(*static_cast<const std::vector<E>*>(other.payload_));
        },
        static_cast<void*>(nullptr));
}

Value::Value(Value&& other) noexcept : type_(other.type_), payload_(other.payload_) {
    // The source must give up the payload, or both destructors would delete it.
    other.type_ = VT_EMPTY;
    other.payload_ = nullptr;
}

Value& Value::operator=(const Value& other) {
    // Copying before the swap makes self-assignment harmless and leaves this value intact if the
    // copy throws; the old payload dies with the local.
    Value copy(other);
    std::swap(type_, copy.type_);
    std::swap(payload_, copy.payload_);
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    // The old payload moves to the other value, which frees it later.
    std::swap(type_, other.type_);
    std::swap(payload_, other.payload_);
    return *this;
}

Value::~Value() { freePayload(); }

void Value::freePayload() {
    if (!payload_) return;
    visitElementType(
        elementCode(type_),
        [&](auto tag) {
            using E = typename decltype(tag)::type;
            delete static_cast<std::vector<E>*>(payload_);
            return 0;
        },
        0);
    payload_ = nullptr;
}

void Value::setType(int32_t code) {
    // Setting the same code keeps the contents; it does not reset them.
    if (code == type_) return;
    // Must run while type_ still names the old payload's type.
    freePayload();
    if (code < VT_EMPTY || code > VT_OBJECT_ARRAY) code = VT_EMPTY;
    type_ = code;
    const size_t count = isScalarCode(code) ? 1 : 0;
    payload_ = visitElementType(
        elementCode(code),
        [&](auto tag) -> void* {
            using E = typename decltype(tag)::type;
            return new std::vector<E>(count, defaultElement<E>());
        },
        static_cast<void*>(nullptr));
}

void* Value::stackAddress() {
    if (!payload_) return nullptr;
    // Array accessors expect the vector itself in their slot, scalar ones the bare element.
    if (isArrayCode(type_)) return payload_;
    return visitElementType(
        type_,
        [&](auto tag) -> void* {
            using E = typename decltype(tag)::type;
            return static_cast<std::vector<E>*>(payload_)->data();
        },
        static_cast<void*>(nullptr));
}

bool Value::equals(const Value& other) const {
    // Values without a payload are unequal even to each other.
    if (type_ != other.type_ || !payload_ || !other.payload_) return false;
    return visitElementType(
        elementCode(type_),
        [&](auto tag) {
            using E = typename decltype(tag)::type;
            const auto& a = *static_cast<const std::vector<E>*>(payload_);
            const auto& b = *static_cast<const std::vector<E>*>(other.payload_);
            if (a.size() != b.size()) return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (!elementEquals(a[i], b[i])) return false;
            return true;
        },
        false);
}

}  // namespace vexel::kernel
