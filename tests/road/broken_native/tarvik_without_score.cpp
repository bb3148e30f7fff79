// A neurofeedback library of a wrong version: its decisions are there, getScore is not.
extern "C" {
__attribute__((visibility("default"))) int alpha2ch(double*, double*) {
    return 0;
}
__attribute__((visibility("default"))) int smr2ch(double*, double*) {
    return 0;
}
__attribute__((visibility("default"))) int betaLow2ch(double*, double*) {
    return 0;
}
}
