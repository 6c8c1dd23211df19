/*
 * Hands out the plug-in's three linked-in functions, in the order of PluginApi's members.
 */
#include "reference_host.h"
namespace refhost {
PluginApi linkedPlugin() { return PluginApi{startSrcTIF, getTIFobject, shutDownTIFsrc}; }
} // namespace refhost
