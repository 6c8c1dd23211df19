// The load entry of the Windows DLL, linked as the DLL's entry point itself
// (no C runtime start-up code).  The plug-in keeps no process or thread state,
// so attaching and detaching need no work: the entry only reports success.
// The Windows types are spelt out (BOOL WINAPI DllMain(HINSTANCE, DWORD,
// LPVOID)) so that the plug-in needs no system header.
#ifdef _WIN32

extern "C" int __stdcall DllMain(void *instance, unsigned long reason, void *reserved);

extern "C" int __stdcall DllMain(void *, unsigned long, void *) { return 1; }

#endif
