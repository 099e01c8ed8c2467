// The installed <domain/version.h> is the version of the package that was
// found: a stale header from another install would stop the build here.
#include <domain/version.h>

#ifdef DOMAIN_PACKAGE_VERSION_MAJOR
static_assert(DOMAIN_VERSION_MAJOR == DOMAIN_PACKAGE_VERSION_MAJOR &&
                  DOMAIN_VERSION_MINOR == DOMAIN_PACKAGE_VERSION_MINOR &&
                  DOMAIN_VERSION_PATCH == DOMAIN_PACKAGE_VERSION_PATCH,
              "<domain/version.h> is the found package's version");
#endif
static_assert(DOMAIN_VERSION == DOMAIN_VERSION_MAJOR * 10000 + DOMAIN_VERSION_MINOR * 100 +
                                    DOMAIN_VERSION_PATCH,
              "DOMAIN_VERSION is its parts");
