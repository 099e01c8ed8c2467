// A view of a temporary field or range: each DANGLING case must not
// compile (the rvalue overloads of DataArray are deleted); case 0, the same
// views of fields and ranges that outlive them, must.
#include <domain/field.h>
#include <domain/image_data.h>

#include <vector>

int main() {
    using namespace domain;
#if DANGLING == 1
    const DataArray a("phi", Field<double>(2, 2, 2));
#elif DANGLING == 2
    const DataArray a("ef", Field<Vec3d>(2, 2, 2));
#elif DANGLING == 3
    const DataArray a("v", std::vector<double>(8));
#elif DANGLING == 4
    const std::vector<long long> lasting(24);
    const DataArray a("v", std::move(lasting), 3);
#else
    const Field<double> phi(2, 2, 2);
    const Field<Vec3d> ef(2, 2, 2);
    const DataArray a("phi", phi);
    const DataArray b("ef", ef);
    const std::vector<double> v(24);
    const DataArray c("v", v, 3);
    static_cast<void>(b);
    static_cast<void>(c);
#endif
    return a.tuples() == 8 ? 0 : 1;
}
