#ifndef DOMAIN_EXPORT_H
#define DOMAIN_EXPORT_H

// DOMAIN_API marks what domain::core gives its users, DOMAIN_MPI_API what
// domain::mpi gives: built as shared libraries, these are all they show (every
// other symbol is hidden), and a Windows DLL exports them to users that
// define DOMAIN_SHARED, as the CMake package and pkg-config's flags of a
// shared build do. The libraries' own builds define DOMAIN_BUILDING_CORE and
// DOMAIN_BUILDING_MPI.
#if defined(_WIN32)
#if defined(DOMAIN_BUILDING_CORE)
#define DOMAIN_API __declspec(dllexport)
#elif defined(DOMAIN_SHARED)
#define DOMAIN_API __declspec(dllimport)
#else
#define DOMAIN_API
#endif
#if defined(DOMAIN_BUILDING_MPI)
#define DOMAIN_MPI_API __declspec(dllexport)
#elif defined(DOMAIN_SHARED)
#define DOMAIN_MPI_API __declspec(dllimport)
#else
#define DOMAIN_MPI_API
#endif
#else
#define DOMAIN_API __attribute__((visibility("default")))
#define DOMAIN_MPI_API __attribute__((visibility("default")))
#endif

#endif
