// A view of a temporary field: each DANGLING case must not compile (the
// rvalue overloads of DataArray are deleted); case 0, the same views of
// fields that outlive them, must.
#include <domain/field.h>
#include <domain/image_data.h>

int main() {
    using namespace domain;
#if DANGLING == 1
    const DataArray a("phi", Field<double>(2, 2, 2));
#elif DANGLING == 2
    const DataArray a("ef", Field<Vec3d>(2, 2, 2));
#else
    const Field<double> phi(2, 2, 2);
    const Field<Vec3d> ef(2, 2, 2);
    const DataArray a("phi", phi);
    const DataArray b("ef", ef);
    static_cast<void>(b);
#endif
    return a.tuples() == 8 ? 0 : 1;
}
