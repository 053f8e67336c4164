// A loadable module that is no plug-in: it has no PlugInMain.
extern "C" int SealbatchTestModuleAnswer() {
    return 42;
}
