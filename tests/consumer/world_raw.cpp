// The driver's World written with raw binary arrays into fields.vti.
#include <fstream>

#include <domain/encoding.h>
#include <domain/image_data.h>
#include <domain/world.h>

int main() {
    domain::World world(4, 4, 4);
    world.setDomain(domain::Vec3d(-1, -1, 0), domain::Vec3d(2, 2, 3));
    std::ofstream out("fields.vti", std::ios::binary);  // binary mode: see Windows below
    const std::error_code e =
        domain::writeImageData(out, domain::imageDataOf(world), {domain::Encoding::raw});
    out.close();
    return e || out.fail() ? 1 : 0;
}
