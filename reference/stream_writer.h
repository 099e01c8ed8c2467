#ifndef DOMAIN_STREAM_WRITER_H
#define DOMAIN_STREAM_WRITER_H

#include <ostream>
#include <sstream>
#include <string>

#include <domain/encoding.h>
#include <domain/world.h>

namespace testing_domain {
using namespace domain;

// The results file's text as writeSixDigitImageData writes it.
inline std::string imageData(const World& w) {
    std::ostringstream out;
    writeSixDigitImageData(out, w);
    return out.str();
}

// The results file as a text stream's << writes it, one number at a time in
// the stream's default formatting: the reference that the fast writer must
// match byte for byte, and the plain way that the benchmark measures it against.
inline void writeThroughStream(std::ostream& out, const World& w) {
    const Vec3d x0 = w.origin();
    const Vec3d dh = w.spacing();
    out << "<VTKFile type=\"ImageData\">\n<ImageData Origin=\"" << x0[0] << ' ' << x0[1] << ' '
        << x0[2] << "\" Spacing=\"" << dh[0] << ' ' << dh[1] << ' ' << dh[2]
        << "\" WholeExtent=\"0 " << w.nx - 1 << " 0 " << w.ny - 1 << " 0 " << w.nz - 1
        << "\">\n<PointData>\n";
    const char* const names[] = {"NodeVol", "phi", "rho"};
    const Field<double>* const scalars[] = {&w.nodeVol, &w.phi, &w.rho};
    const int layer = w.nx * w.ny;
    for (int a = 0; a < 4; ++a) {
        out << "<DataArray Name=\"" << (a < 3 ? names[a] : "ef") << "\" NumberOfComponents=\""
            << (a < 3 ? 1 : 3) << "\" format=\"ascii\" type=\"Float64\">\n";
        for (int k = 0, n = 0; k < w.nz; ++k) {
            for (int c = 0; c < layer; ++c, ++n) {
                if (a < 3)
                    out << (*scalars[a])[n] << ' ';
                else
                    out << w.ef[n][0] << ' ' << w.ef[n][1] << ' ' << w.ef[n][2] << ' ';
            }
            out << '\n';
        }
        out << "</DataArray>\n";
    }
    out << "</PointData>\n</ImageData>\n</VTKFile>\n";
}
}  // namespace testing_domain

using testing_domain::imageData;
using testing_domain::writeThroughStream;

#endif
