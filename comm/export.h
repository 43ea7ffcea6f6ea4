// Symbol visibility for libvantrel.so. The library is built with hidden
// visibility; what it exports carries VANTREL_EXPORT and is listed in
// libvantrel.map. VANTREL_WEAK_EXPORT marks a replaceable body: a definition of
// the same name that the dynamic linker finds first takes its place.
// VANTREL_HIDDEN keeps a helper member of an exported class out of the
// library's interface.
#ifndef VANTREL_COMM_EXPORT_H_
#define VANTREL_COMM_EXPORT_H_

#define VANTREL_EXPORT __attribute__((visibility("default")))
#define VANTREL_WEAK_EXPORT __attribute__((weak, visibility("default")))
#define VANTREL_HIDDEN __attribute__((visibility("hidden")))

#endif  // VANTREL_COMM_EXPORT_H_
