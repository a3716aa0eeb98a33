// The two layout readers of CDlgBase::loadDocument. This file holds their
// entry points only: a layout's control elements are not read yet, so a
// loaded layout adds no controls, and each call says so in the log.
#include <tinyxml.h>

#include "engine/gui/DlgBase.h"
#include "kernel/Log.h"

namespace vexel::engine {

void CDlgBase::readCtrls(TiXmlNode* /*node*/, Container* /*parent*/) {
    kernel::logError("[CDlgBase::readCtrls]%s. control elements are not read\r\n", _sFileName.c_str());
}

void CDlgBase::readCtrlOld(TiXmlNode* /*node*/, Container* /*parent*/) {
    kernel::logError("[CDlgBase::readCtrlOld]%s. control elements are not read\r\n", _sFileName.c_str());
}

}  // namespace vexel::engine
