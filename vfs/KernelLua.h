#pragma once
// The kernel's whole Lua surface, bound once per process into the Lua
// manager's state. It lives with the file tree because it includes the
// script file functions and the XML classes, which read and write files of
// the tree. Main thread only.
struct lua_State;

namespace vexel::kernel {

// Binds, in this order: the class information functions, the math classes,
// the XML classes, "luaBuffer", the file functions, the script event
// functions, "Rand", the object functions, the arrays, the kernel functions
// and "MPID". Later calls return at once.
void registerKernelLua();

// The TinyXML classes "TiXmlNode", "TiXmlDocument" (with "OpenXml" and
// "SaveXml" over the file tree), "TiXmlElement" and "TiXmlText". Once per
// process.
void registerXmlLua(lua_State* L);

}  // namespace vexel::kernel
