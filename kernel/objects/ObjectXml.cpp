// XML persistence of objects: their persistent attributes as XML attributes
// (scalars) or child elements (objects and arrays), in the class's attribute
// index order.
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/objects/AttributeAccess.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/runtime/Logger.h"

namespace vexel::kernel {

namespace {

// Matrix elements are stored column by column; the text lists them row by
// row.
constexpr int kMat22Order[] = {0, 2, 1, 3};
// The number at text position i is stored element order[i], so the second number written is
// element 3, the top of the second column.
constexpr int kMat33Order[] = {0, 3, 6, 1, 4, 7, 2, 5, 8};

// Joins the numbers with ", " in text order; a null order means storage order. A vec3 of 1, 2.5, 0
// becomes "1.000000, 2.500000, 0.000000", so anything below six decimals is lost. The largest
// float has 39 digits before the point and still fits the 64-character buffer with sign, separator
// and decimals.
template <class T>
std::string formatFloats(const T& value, const int* order) {
    const float* f = floatsOf(value);
    std::string text;
    char number[64];
    for (size_t i = 0; i < FloatBlock<T>::count; ++i) {
        std::snprintf(number, sizeof(number), i ? ", %f" : "%f", static_cast<double>(f[order ? order[i] : i]));
        text += number;
    }
    return text;
}

// Reads up to the type's count of numbers separated by ',' (blanks allowed
// before each number); components without a number keep their value.
template <class T>
void parseFloats(const char* text, T& value, const int* order) {
    float* f = floatsOf(value);
    const char* p = text;
    for (size_t i = 0; i < FloatBlock<T>::count; ++i) {
        if (i > 0) {
            // Blanks are skipped only before a number, by strtof, so "1 ,2" stops here after the
            // first component.
            if (*p != ',') return;
            ++p;
        }
        char* end = nullptr;
        const float number = std::strtof(p, &end);
        // strtof leaves end at p when it finds no number: "1,,3" sets the first component and
        // stops, and the third keeps its value as well.
        if (end == p) return;
        f[order ? order[i] : i] = number;
        p = end;
    }
}

// Writes the 64 bytes of the floats as they lie in memory, high digit first, so a matrix reloads
// bit for bit, which "%f" cannot promise. The text follows the machine's byte order: 1.0f gives
// "0000803f" on a little-endian one.
std::string formatHex(const mat44& value) {
    static const char digits[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const unsigned char*>(floatsOf(value));
    std::string text;
    text.reserve(128);
    for (size_t i = 0; i < sizeof(float) * 16; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Upper-case letters yield -1 too, which makes parseHex refuse the whole text.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Only the exact form that saving writes loads: 128 lower-case digits.
bool parseHex(const char* text, mat44& value) {
    // Checking the length first keeps the index 2 * i + 1, at most 127, inside the text.
    if (std::strlen(text) != 128) return false;
    unsigned char bytes[64];
    for (size_t i = 0; i < 64; ++i) {
        const int high = hexDigit(text[2 * i]), low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // The digits "3f" give 3 * 16 + 15 = 63.
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    // Copied only once all digits have been decoded, so a refused text leaves the matrix
    // untouched.
    std::memcpy(floatsOf(value), bytes, sizeof(bytes));
    return true;
}

std::string formatElement(const int32_t& v) { return std::to_string(v); }
std::string formatElement(const float& v) {
    char text[64];
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(v));
    return text;
}
std::string formatElement(const std::string& v) { return v; }
std::string formatElement(const vec2& v) { return formatFloats(v, nullptr); }
std::string formatElement(const vec3& v) { return formatFloats(v, nullptr); }
std::string formatElement(const vec4& v) { return formatFloats(v, nullptr); }
std::string formatElement(const mat22& v) { return formatFloats(v, kMat22Order); }
std::string formatElement(const mat33& v) { return formatFloats(v, kMat33Order); }
std::string formatElement(const mat44& v) { return formatHex(v); }

bool parseElement(const char* text, int32_t& v) {
    // Text without a leading number gives 0 and still counts as loaded; "12abc" gives 12.
    v = static_cast<int32_t>(std::strtol(text, nullptr, 10));
    return true;
}
bool parseElement(const char* text, float& v) {
    v = static_cast<float>(std::atof(text));
    return true;
}
bool parseElement(const char* text, std::string& v) {
    v = text;
    return true;
}
// The comma operator discards the void call and yields true, so a text with too few numbers also
// counts as loaded.
bool parseElement(const char* text, vec2& v) { return parseFloats(text, v, nullptr), true; }
bool parseElement(const char* text, vec3& v) { return parseFloats(text, v, nullptr), true; }
bool parseElement(const char* text, vec4& v) { return parseFloats(text, v, nullptr), true; }
bool parseElement(const char* text, mat22& v) { return parseFloats(text, v, kMat22Order), true; }
bool parseElement(const char* text, mat33& v) { return parseFloats(text, v, kMat33Order), true; }
// The one overload that can fail; its false makes the caller keep the attribute or drop the array
// item.
bool parseElement(const char* text, mat44& v) { return parseHex(text, v); }

// An object loaded from a child element: created by the "class" it names,
// without an object name; null when that is not possible.
ObjectRef loadChildObject(TiXmlElement* child) {
    const char* className = child->Attribute("class");
    l3ObjectFactory* factory = l3ObjectFactory::installed();
    if (!className || !factory) return ObjectRef();
    ObjectRef object(factory->createObject(className, nullptr));
    // Recurses into the child's own attributes. Beyond the nesting limit load returns early, and
    // the object is kept as the factory created it.
    if (object) object->load(child);
    return object;
}

void saveChildObject(TiXmlElement* element, const std::string& name, const ObjectRef& object) {
    // Null references leave no trace in the file, so an array of a, null, b is written as two
    // children.
    if (!object) return;
    TiXmlElement child(name.c_str());
    object->save(&child);
    // InsertEndChild adds a copy of the node, so the child must be filled before this call, and
    // the local one may then go out of scope.
    element->InsertEndChild(child);
}

// Fetches the current value through the argument stack, then writes it as an XML attribute or as
// child elements, depending on its type code.
void saveAttribute(l3Object* object, AttribAccessorBase* accessor, TiXmlElement* element) {
    Value value;
    value.setType(accessor->getType());
    // The accessor writes straight into the value's own storage at depth 0. The type must
    // therefore be set before the push, and the value must not change type until the pop.
    expStackPush(value.stackAddress());
    accessor->get(object);
    expStackPop(1);

    const int32_t code = accessor->getType();
    const std::string& name = accessor->getName();
    if (isScalarCode(code)) {
        Value defaultValue;
        // An attribute equal to its default is left out unless the accessor insists: an int with
        // default 5 that holds 5 writes nothing, and loading then leaves what the constructor set.
        if (!accessor->isWrittenAlways() && accessor->hasDefault() &&
            l3Kernel_GetAttributeDefault(accessor, defaultValue) &&
            value.equals(defaultValue))
            return;
        if (code == VT_OBJECT) {
            saveChildObject(element, name, *value.get<ObjectRef>());
            return;
        }
        visitElementType(
            code,
            [&](auto tag) {
                using E = typename decltype(tag)::type;
                // There is no formatElement for ObjectRef, so that case must be compiled out;
                // objects have already returned above.
                if constexpr (!std::is_same_v<E, ObjectRef>)
                    element->SetAttribute(name.c_str(), formatElement(*value.get<E>()).c_str());
                return 0;
            },
            0);
        return;
    }
    // Taking off the offset gives the element's code. Each item becomes a child element named
    // after the attribute, so the ints 3 and 4 give two children with "value" 3 and 4, and an
    // empty array gives none.
    visitElementType(
        code - VT_ARRAY_OFFSET,
        [&](auto tag) {
            using E = typename decltype(tag)::type;
            for (const E& item : *value.get<std::vector<E>>()) {
                if constexpr (std::is_same_v<E, ObjectRef>) {
                    saveChildObject(element, name, item);
                } else {
                    TiXmlElement child(name.c_str());
                    child.SetAttribute("value", formatElement(item).c_str());
                    element->InsertEndChild(child);
                }
            }
            return 0;
        },
        0);
}

// Fills the value from the element; false leaves the attribute unchanged.
bool loadAttributeValue(AttribAccessorBase* accessor, TiXmlElement* element, Value& value) {
    const int32_t code = accessor->getType();
    const char* name = accessor->getName().c_str();
    // Fills the value with default elements. Components missing from a vector or matrix text
    // therefore come from these defaults, not from the object's current value.
    value.setType(code);
    if (code == VT_OBJECT) {
        TiXmlElement* child = element->FirstChildElement(name);
        if (!child) return false;
        ObjectRef object = loadChildObject(child);
        if (!object) return false;
        *value.get<ObjectRef>() = object;
        return true;
    }
    if (isScalarCode(code)) {
        const char* text = element->Attribute(name);
        if (!text) return false;
        return visitElementType(
            code,
            [&](auto tag) {
                using E = typename decltype(tag)::type;
                if constexpr (std::is_same_v<E, ObjectRef>) {
                    return false;
                } else {
                    return parseElement(text, *value.get<E>());
                }
            },
            false);
    }
    TiXmlElement* first = element->FirstChildElement(name);
    // An array without children cannot be told from one that is absent, so both leave the
    // attribute as it is.
    if (!first) return false;
    return visitElementType(
        code - VT_ARRAY_OFFSET,
        [&](auto tag) {
            using E = typename decltype(tag)::type;
            auto& array = *value.get<std::vector<E>>();
            E previous = defaultElement<E>();
            // Siblings with other names are skipped, so the items need not be adjacent.
            for (TiXmlElement* child = first; child; child = child->NextSiblingElement(name)) {
                if constexpr (std::is_same_v<E, ObjectRef>) {
                    ObjectRef object = loadChildObject(child);
                    // An object that cannot be created is dropped, and the items after it move up.
                    if (object) array.push_back(object);
                } else {
                    const char* text = child->Attribute("value");
                    if constexpr (std::is_same_v<E, int32_t> || std::is_same_v<E, float>) {
                        // A child without "value" repeats the previous number.
                        if (text) parseElement(text, previous);
                        // Children with 5, no value, 7 load as 5, 5, 7; a first child without a
                        // value gives the default element.
                        array.push_back(previous);
                    } else {
                        E item = defaultElement<E>();
                        // Types other than numbers have no repetition: a child without "value", or
                        // with a refused matrix text, adds no item.
                        if (text && parseElement(text, item)) array.push_back(item);
                    }
                }
            }
            return true;
        },
        false);
}

// Objects saved or loaded inside one another. Objects that refer to each
// other in a cycle, or a document nested without end, stop at this depth
// with a log line instead of exhausting the stack.
constexpr int kMaxNesting = 64;
// Shared by save and load, and kept per thread so that work on one thread does not use up
// another's depth.
thread_local int nesting = 0;

// Counts one level for as long as it lives, so every return path, the refused one included, gives
// the level back. A copy would decrement twice, hence the deleted copy operations.
class NestingGuard {
public:
    NestingGuard() { ++nesting; }
    ~NestingGuard() { --nesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool tooDeep(const char* method) const {
        // The count already includes the current call: the 64th level passes and the 65th is
        // refused.
        if (nesting <= kMaxNesting) return false;
        logError("[l3Object::%s] objects nested deeper than %d levels are left out.\r\n", method, kMaxNesting);
        return true;
    }
};

}  // namespace

// Writes class and name first, then the persistent attributes, recursing through saveChildObject
// for objects. The result is true on every path, including the ones that write nothing.
bool l3Object::save(TiXmlElement* element) {
    if (!element) return true;
    NestingGuard guard;
    // The element stays without "class", so loadChildObject later yields null for it and it is
    // skipped.
    if (guard.tooDeep("save")) return true;
    // Written even without a factory, since loadChildObject can create nothing from an element
    // that lacks it.
    if (const char* className = getClassName()) element->SetAttribute("class", className);
    if (const char* objectName = getObjectName()) element->SetAttribute("name", objectName);
    l3ObjectFactory* factory = l3ObjectFactory::installed();
    const char* className = getClassName();
    if (!factory || !className) return true;
    const uint32_t count = factory->getAttributeCount(className);
    for (uint32_t i = 0; i < count; ++i) {
        AttribAccessorBase* accessor = factory->getAttribute(className, i);
        if (accessor && accessor->isPersistent() && isValueCode(accessor->getType()))
            saveAttribute(this, accessor, element);
    }
    return true;
}

// Goes by this object's own class and does not compare it with the element's "class". Attributes
// are set in index order, whatever their order in the document.
bool l3Object::load(TiXmlElement* element) {
    l3ObjectFactory* factory = l3ObjectFactory::installed();
    const char* className = getClassName();
    if (!element || !factory || !className) return true;
    NestingGuard guard;
    if (guard.tooDeep("load")) return true;
    const uint32_t count = factory->getAttributeCount(className);
    for (uint32_t i = 0; i < count; ++i) {
        AttribAccessorBase* accessor = factory->getAttribute(className, i);
        if (!accessor || !accessor->isPersistent() || !isValueCode(accessor->getType())) continue;
        // A fresh value for each attribute, because setType keeps the old contents when the type
        // code does not change.
        Value value;
        if (loadAttributeValue(accessor, element, value)) l3Kernel_SetAttribute(this, accessor, value);
    }
    return true;
}

}  // namespace vexel::kernel
