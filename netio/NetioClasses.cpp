#include "netio/NetioClasses.h"

#include <cstring>

#include "netio/NetTCPCompIO.h"
#include "netio/NetTCPNBlock.h"
#include "netio/NetTCPSelect.h"

namespace vexel::netio {

namespace {

template <class T>
NetTCP* createModel() {
    return new T();
}

template <class T>
void destroyModel(NetTCP* transport) {
    delete static_cast<T*>(transport);
}

const NetioClassRow kClasses[] = {
    {"NetTCPSelect", &createModel<NetTCPSelect>, &destroyModel<NetTCPSelect>},
    {"NetTCPNBlock", &createModel<NetTCPNBlock>, &destroyModel<NetTCPNBlock>},
    {"NetTCPCompIO", &createModel<NetTCPCompIO>, &destroyModel<NetTCPCompIO>},
};

}  // namespace

const NetioClassRow* netioClassTable(size_t* count) {
    if (count) *count = std::size(kClasses);
    return kClasses;
}

void registerNetioClasses() {
    // The object factory is not linked in yet; createTransport reads the
    // table directly until it is.
}

void TransportDeleter::operator()(NetTCP* transport) const {
    delete transport;  // the destructor is virtual
}

TransportPtr createTransport(const char* className) {
    if (className == nullptr) return nullptr;
    for (const NetioClassRow& row : kClasses) {
        if (std::strcmp(row.className, className) == 0) return TransportPtr(row.create());
    }
    return nullptr;
}

}  // namespace vexel::netio
