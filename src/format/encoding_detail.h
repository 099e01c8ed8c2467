#ifndef DOMAIN_ENCODING_DETAIL_H
#define DOMAIN_ENCODING_DETAIL_H

// The World writers' internals under the name they had before the format's
// units were split; new code includes "format/world_writer.h".

#include "format/world_writer.h"

#endif
