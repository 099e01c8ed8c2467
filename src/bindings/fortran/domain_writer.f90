! The writers of <domain/c.h> for Fortran: an image grid and its arrays
! (type(domain_image_data)) or a grid of another kind (type(domain_grid_data):
! rectilinear, structured, unstructured, point cloud), one file, and a series
! that a restart continues. Arrays are taken as Fortran holds them, a(i, j, k) with x
! fastest, and are not copied: they must stay where they are until the data
! is written. Every call that can fail gives an integer status (DOMAIN_OK,
! or why) and domain_last_error() says it in a sentence.
module domain_writer
    use, intrinsic :: iso_c_binding
    implicit none
    private

    ! The statuses of <domain/c.h>.
    integer, parameter, public :: DOMAIN_OK = 0, DOMAIN_REFUSED = 1, DOMAIN_NOT_SUPPORTED = 2, &
        DOMAIN_FILE_FAILED = 3, DOMAIN_NO_MEMORY = 4, DOMAIN_BAD_ARGUMENT = 5
    ! Where an array's tuples belong: one per node, one per cell, any count.
    integer, parameter, public :: DOMAIN_POINT_DATA = 0, DOMAIN_CELL_DATA = 1, DOMAIN_FIELD_DATA = 2
    integer, parameter, public :: DOMAIN_ENCODING_ASCII = 0, DOMAIN_ENCODING_BASE64 = 1, &
        DOMAIN_ENCODING_RAW = 2, DOMAIN_ENCODING_ZLIB = 3, DOMAIN_ENCODING_LZ4 = 4, &
        DOMAIN_ENCODING_LZMA = 5
    ! The value types of <domain/c.h>, for the C handles' users.
    integer(c_int), parameter, public :: DOMAIN_FLOAT64 = 0, DOMAIN_FLOAT32 = 1, DOMAIN_INT8 = 2, &
        DOMAIN_INT16 = 3, DOMAIN_INT32 = 4, DOMAIN_INT64 = 5

    ! A data set of any kind: its C handle and its node counts (0 for the
    ! kinds without axes), for domain_add and domain_writer_mpi.
    type, public :: domain_data
        type(c_ptr) :: handle = c_null_ptr
        integer :: counts(3) = 0
    end type domain_data

    ! An image grid and its arrays.
    type, extends(domain_data), public :: domain_image_data
    end type domain_image_data

    ! A grid of another kind and its arrays.
    type, extends(domain_data), public :: domain_grid_data
    end type domain_grid_data

    ! A series of image-data files and the .pvd that lists them.
    type, public :: domain_time_series
        type(c_ptr) :: handle = c_null_ptr
    end type domain_time_series

    ! WriteOptions as <domain/c.h> passes them.
    type, bind(c), public :: domain_write_options
        integer(c_int) :: encoding
        integer(c_int) :: threads
        integer(c_int) :: durable
        integer(c_int) :: compression_level
    end type domain_write_options

    public :: domain_image_data_new, domain_image_data_free, domain_add, domain_write_image_file
    public :: domain_time_series_new, domain_time_series_write, domain_time_series_steps
    public :: domain_time_series_free, domain_last_error, domain_options, domain_fail, domain_c_string, &
        domain_clear_error, domain_encoding_available
    public :: domain_rectilinear_data_new, domain_structured_data_new, domain_unstructured_data_new
    public :: domain_point_cloud_data_new, domain_grid_data_free, domain_write_file

    ! A rectilinear grid: x(nx), y(ny), z(nz), real(c_double) or real(c_float).
    interface domain_rectilinear_data_new
        module procedure rectilinear_r8, rectilinear_r4
    end interface domain_rectilinear_data_new

    ! A structured grid of counts nodes: points(3, n) or points(3, nx, ny, nz).
    interface domain_structured_data_new
        module procedure structured_r8, structured_r4
    end interface domain_structured_data_new

    ! An unstructured grid: points(3, n), connectivity and offsets of one
    ! integer kind (c_int32_t or c_int64_t), types(cells) of c_int8_t.
    interface domain_unstructured_data_new
        module procedure unstructured_r8_i4, unstructured_r8_i8, unstructured_r4_i4, &
            unstructured_r4_i8
    end interface domain_unstructured_data_new

    ! Particles: points(3, n).
    interface domain_point_cloud_data_new
        module procedure cloud_r8, cloud_r4
    end interface domain_point_cloud_data_new

    interface address_of
        module procedure address_r8, address_r4, address_i1, address_i2, address_i4, address_i8
    end interface address_of

    ! Adds an array to the data: values(n) one value per tuple, values(c, n)
    ! c components per tuple, values(nx, ny, nz) one per node or cell, and
    ! values(nx, ny, nz, c) (each component apart) or values(c, nx, ny, nz)
    ! (a tuple's components together); another rank is refused. unsigned =
    ! .true. writes integers' bits as VTK's unsigned types of their width.
    interface domain_add
        module procedure add_r8, add_r4, add_i1, add_i2, add_i4, add_i8
    end interface domain_add

    interface
        function c_image_data_new(counts, origin, spacing, offset) &
                bind(c, name="domain_image_data_new") result(data)
            import :: c_int, c_double, c_ptr
            integer(c_int), intent(in) :: counts(3), offset(3)
            real(c_double), intent(in) :: origin(3), spacing(3)
            type(c_ptr) :: data
        end function c_image_data_new
        subroutine c_image_data_free(data) bind(c, name="domain_image_data_free")
            import :: c_ptr
            type(c_ptr), value :: data
        end subroutine c_image_data_free
        function c_image_data_add(data, centring, name, type, values, tuples, components) &
                bind(c, name="domain_image_data_add") result(status)
            import :: c_ptr, c_int, c_char, c_size_t
            type(c_ptr), value :: data, values
            integer(c_int), value :: centring, type, components
            character(kind=c_char), intent(in) :: name(*)
            integer(c_size_t), value :: tuples
            integer(c_int) :: status
        end function c_image_data_add
        function c_image_data_add_separate(data, centring, name, type, components, count, tuples) &
                bind(c, name="domain_image_data_add_separate") result(status)
            import :: c_ptr, c_int, c_char, c_size_t
            type(c_ptr), value :: data
            integer(c_int), value :: centring, type, count
            character(kind=c_char), intent(in) :: name(*)
            type(c_ptr), intent(in) :: components(*)
            integer(c_size_t), value :: tuples
            integer(c_int) :: status
        end function c_image_data_add_separate
        function c_write_image_file(path, data, options) bind(c, name="domain_write_image_file") &
                result(status)
            import :: c_ptr, c_int, c_char, domain_write_options
            character(kind=c_char), intent(in) :: path(*)
            type(c_ptr), value :: data
            type(domain_write_options), intent(in) :: options
            integer(c_int) :: status
        end function c_write_image_file
        function c_time_series_new(pvd, options) bind(c, name="domain_time_series_new") &
                result(series)
            import :: c_ptr, c_char, domain_write_options
            character(kind=c_char), intent(in) :: pvd(*)
            type(domain_write_options), intent(in) :: options
            type(c_ptr) :: series
        end function c_time_series_new
        function c_time_series_write(series, time, data) bind(c, name="domain_time_series_write") &
                result(status)
            import :: c_ptr, c_double, c_int
            type(c_ptr), value :: series, data
            real(c_double), value :: time
            integer(c_int) :: status
        end function c_time_series_write
        function c_time_series_steps(series) bind(c, name="domain_time_series_steps") result(n)
            import :: c_ptr, c_size_t
            type(c_ptr), value :: series
            integer(c_size_t) :: n
        end function c_time_series_steps
        subroutine c_time_series_free(series) bind(c, name="domain_time_series_free")
            import :: c_ptr
            type(c_ptr), value :: series
        end subroutine c_time_series_free
        function c_encoding_available(encoding) bind(c, name="domain_encoding_available") result(yes)
            import :: c_int
            integer(c_int), value :: encoding
            integer(c_int) :: yes
        end function c_encoding_available
        function c_rectilinear_new(type, x, nx, y, ny, z, nz, offset) &
                bind(c, name="domain_rectilinear_data_new") result(data)
            import :: c_int, c_ptr, c_size_t
            integer(c_int), value :: type
            type(c_ptr), value :: x, y, z
            integer(c_size_t), value :: nx, ny, nz
            integer(c_int), intent(in) :: offset(3)
            type(c_ptr) :: data
        end function c_rectilinear_new
        function c_structured_new(counts, type, points, offset) &
                bind(c, name="domain_structured_data_new") result(data)
            import :: c_int, c_ptr
            integer(c_int), intent(in) :: counts(3), offset(3)
            integer(c_int), value :: type
            type(c_ptr), value :: points
            type(c_ptr) :: data
        end function c_structured_new
        function c_unstructured_new(points_type, points, point_count, connectivity_type, &
                connectivity, connectivity_count, offsets_type, offsets, offset_count, types, &
                cell_count) bind(c, name="domain_unstructured_data_new") result(data)
            import :: c_int, c_ptr, c_size_t
            integer(c_int), value :: points_type, connectivity_type, offsets_type
            type(c_ptr), value :: points, connectivity, offsets, types
            integer(c_size_t), value :: point_count, connectivity_count, offset_count, cell_count
            type(c_ptr) :: data
        end function c_unstructured_new
        function c_cloud_new(type, points, point_count) &
                bind(c, name="domain_point_cloud_data_new") result(data)
            import :: c_int, c_ptr, c_size_t
            integer(c_int), value :: type
            type(c_ptr), value :: points
            integer(c_size_t), value :: point_count
            type(c_ptr) :: data
        end function c_cloud_new
        subroutine c_grid_data_free(data) bind(c, name="domain_grid_data_free")
            import :: c_ptr
            type(c_ptr), value :: data
        end subroutine c_grid_data_free
        function c_grid_data_add(data, centring, name, type, values, tuples, components) &
                bind(c, name="domain_grid_data_add") result(status)
            import :: c_ptr, c_int, c_char, c_size_t
            type(c_ptr), value :: data, values
            integer(c_int), value :: centring, type, components
            character(kind=c_char), intent(in) :: name(*)
            integer(c_size_t), value :: tuples
            integer(c_int) :: status
        end function c_grid_data_add
        function c_grid_data_add_separate(data, centring, name, type, components, count, tuples) &
                bind(c, name="domain_grid_data_add_separate") result(status)
            import :: c_ptr, c_int, c_char, c_size_t
            type(c_ptr), value :: data
            integer(c_int), value :: centring, type, count
            character(kind=c_char), intent(in) :: name(*)
            type(c_ptr), intent(in) :: components(*)
            integer(c_size_t), value :: tuples
            integer(c_int) :: status
        end function c_grid_data_add_separate
        function c_write_file(path, data, options) bind(c, name="domain_write_file") result(status)
            import :: c_ptr, c_int, c_char, domain_write_options
            character(kind=c_char), intent(in) :: path(*)
            type(c_ptr), value :: data
            type(domain_write_options), intent(in) :: options
            integer(c_int) :: status
        end function c_write_file
        function c_time_series_write_grid(series, time, data) &
                bind(c, name="domain_time_series_write_grid") result(status)
            import :: c_ptr, c_double, c_int
            type(c_ptr), value :: series, data
            real(c_double), value :: time
            integer(c_int) :: status
        end function c_time_series_write_grid
        function c_last_error() bind(c, name="domain_last_error") result(text)
            import :: c_ptr
            type(c_ptr) :: text
        end function c_last_error
        function c_strlen(text) bind(c, name="strlen") result(n)
            import :: c_ptr, c_size_t
            type(c_ptr), value :: text
            integer(c_size_t) :: n
        end function c_strlen
    end interface

    ! A failure found on the Fortran side, said instead of the C one until
    ! the next call that reaches the library.
    character(len=:), allocatable, save :: own_error

contains

    ! The text as a C string: trailing blanks dropped, a null after it.
    function domain_c_string(text) result(c)
        character(len=*), intent(in) :: text
        character(kind=c_char, len=:), allocatable :: c
        c = trim(text) // c_null_char
    end function domain_c_string

    ! The options of the optional arguments: raw, one thread, not durable,
    ! the default compression level where not given.
    function domain_options(encoding, threads, durable, compression_level) result(o)
        integer, intent(in), optional :: encoding, threads, compression_level
        logical, intent(in), optional :: durable
        type(domain_write_options) :: o
        o%encoding = DOMAIN_ENCODING_RAW
        o%threads = 1
        o%durable = 0
        o%compression_level = 0
        if (present(encoding)) o%encoding = int(encoding, c_int)
        if (present(threads)) o%threads = int(threads, c_int)
        if (present(compression_level)) o%compression_level = int(compression_level, c_int)
        if (present(durable)) then
            if (durable) o%durable = 1
        end if
    end function domain_options

    ! Forgets a Fortran-side failure's sentence, before a call that reaches
    ! the library.
    subroutine domain_clear_error()
        if (allocated(own_error)) deallocate(own_error)
    end subroutine domain_clear_error

    ! Keeps a Fortran-side failure's sentence and gives its status.
    subroutine domain_fail(sentence, status)
        character(len=*), intent(in) :: sentence
        integer, intent(out) :: status
        own_error = sentence
        status = DOMAIN_BAD_ARGUMENT
    end subroutine domain_fail

    ! The sentence of the last failed call: the array and the rule for a
    ! refusal, the path for a file; "" after a call that did what was asked.
    function domain_last_error() result(sentence)
        character(len=:), allocatable :: sentence
        character(kind=c_char), pointer :: chars(:)
        type(c_ptr) :: text
        integer :: n
        if (allocated(own_error)) then
            sentence = own_error
            return
        end if
        text = c_last_error()
        n = int(c_strlen(text))
        call c_f_pointer(text, chars, [n])
        allocate(character(len=n) :: sentence)
        sentence = transfer(chars(1:n), sentence)
    end function domain_last_error

    ! A grid of counts(1) x counts(2) x counts(3) nodes from origin, spacing
    ! apart, its first node at index offset of the whole grid (0, 0, 0 where
    ! not given). Any data it held before is freed.
    subroutine domain_image_data_new(data, counts, origin, spacing, status, offset)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: counts(3)
        real(c_double), intent(in) :: origin(3), spacing(3)
        integer, intent(out) :: status
        integer, intent(in), optional :: offset(3)
        integer(c_int) :: at(3)
        call domain_clear_error()
        call domain_image_data_free(data)
        at = 0
        if (present(offset)) at = int(offset, c_int)
        data%handle = c_image_data_new(int(counts, c_int), origin, spacing, at)
        data%counts = counts
        status = DOMAIN_OK
        if (.not. c_associated(data%handle)) status = DOMAIN_NO_MEMORY
    end subroutine domain_image_data_new

    subroutine domain_image_data_free(data)
        type(domain_image_data), intent(inout) :: data
        if (c_associated(data%handle)) call c_image_data_free(data%handle)
        data%handle = c_null_ptr
    end subroutine domain_image_data_free

    ! The pointer `bytes` past p.
    function offset_ptr(p, bytes) result(q)
        type(c_ptr), intent(in) :: p
        integer(c_intptr_t), intent(in) :: bytes
        type(c_ptr) :: q
        q = transfer(transfer(p, 0_c_intptr_t) + bytes, q)
    end function offset_ptr

    ! One array of any rank, its first value at `first`, each value `item`
    ! bytes.
    ! domain_image_data_add or domain_grid_data_add by the data's kind.
    function add_c(data, centring, name, type, first, tuples, components) result(status)
        class(domain_data), intent(in) :: data
        integer(c_int), intent(in) :: centring, type, components
        character(kind=c_char, len=*), intent(in) :: name
        type(c_ptr), intent(in) :: first
        integer(c_size_t), intent(in) :: tuples
        integer :: status
        select type (data)
        type is (domain_grid_data)
            status = c_grid_data_add(data%handle, centring, name, type, first, tuples, components)
        class default
            status = c_image_data_add(data%handle, centring, name, type, first, tuples, components)
        end select
    end function add_c

    subroutine add_any(data, centring, name, first, type, dims, item, contiguous, status, unsigned)
        class(domain_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        type(c_ptr), intent(in) :: first
        integer(c_int), intent(in) :: type
        integer, intent(in) :: dims(:)
        integer(c_size_t), intent(in) :: item
        logical, intent(in) :: contiguous
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        integer(c_int) :: t
        integer :: along(3), c, q
        integer(c_size_t) :: tuples
        type(c_ptr), allocatable :: parts(:)
        character(len=12) :: rank_text
        call domain_clear_error()
        if (.not. c_associated(data%handle)) then
            call domain_fail("domain_add: the data was not made (domain_image_data_new or a kind's _new)", &
                             status)
            return
        end if
        if (size(dims) < 1 .or. size(dims) > 4) then
            write (rank_text, '(i0)') size(dims)
            call domain_fail("array `" // trim(name) // "`: of rank " // trim(rank_text) // &
                             ", not one of the ranks 1 to 4 written", status)
            return
        end if
        if (.not. contiguous) then
            call domain_fail("array `" // trim(name) // "`: not contiguous in memory (a section " // &
                             "with strides); give a whole array or a contiguous section", status)
            return
        end if
        t = type
        if (present(unsigned)) then
            if (unsigned .and. t >= DOMAIN_INT8) t = t + 4
        end if
        ! The tuples along each axis of the array's centring.
        along = data%counts
        if (centring == DOMAIN_CELL_DATA) along = merge(data%counts - 1, min(max(data%counts, 0), 1), &
                                                        data%counts > 1)
        select case (size(dims))
        case (1, 3)
            status = add_c(data, int(centring, c_int), domain_c_string(name), t, &
                           first, int(product(dims), c_size_t), 1_c_int)
        case (2)
            status = add_c(data, int(centring, c_int), domain_c_string(name), t, &
                           first, int(dims(2), c_size_t), int(dims(1), c_int))
        case default
            if (all(dims(2:4) == along) .and. .not. all(dims(1:3) == along)) then
                ! values(c, nx, ny, nz): a tuple's components together.
                status = add_c(data, int(centring, c_int), domain_c_string(name), &
                               t, first, int(product(dims(2:4)), c_size_t), int(dims(1), c_int))
            else
                ! values(nx, ny, nz, c): each component apart, x fastest.
                c = dims(4)
                tuples = int(product(dims(1:3)), c_size_t)
                allocate(parts(max(c, 1)))
                do q = 1, c
                    parts(q) = offset_ptr(first, int(q - 1, c_intptr_t) * int(tuples * item, c_intptr_t))
                end do
                select type (data)
                type is (domain_grid_data)
                    status = c_grid_data_add_separate(data%handle, int(centring, c_int), &
                                                      domain_c_string(name), t, parts, int(c, c_int), &
                                                      tuples)
                class default
                    status = c_image_data_add_separate(data%handle, int(centring, c_int), &
                                                       domain_c_string(name), t, parts, int(c, c_int), &
                                                       tuples)
                end select
            end if
        end select
    end subroutine add_any

    subroutine add_r8(data, centring, name, values, status, unsigned)
        class(domain_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        real(c_double), intent(in), target :: values(..)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        call add_any(data, centring, name, address_of(values), DOMAIN_FLOAT64, shape(values), &
                     int(storage_size(values) / 8, c_size_t), is_contiguous(values), status, unsigned)
    end subroutine add_r8

    subroutine add_r4(data, centring, name, values, status, unsigned)
        class(domain_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        real(c_float), intent(in), target :: values(..)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        call add_any(data, centring, name, address_of(values), DOMAIN_FLOAT32, shape(values), &
                     int(storage_size(values) / 8, c_size_t), is_contiguous(values), status, unsigned)
    end subroutine add_r4

    subroutine add_i1(data, centring, name, values, status, unsigned)
        class(domain_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        integer(c_int8_t), intent(in), target :: values(..)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        call add_any(data, centring, name, address_of(values), DOMAIN_INT8, shape(values), &
                     int(storage_size(values) / 8, c_size_t), is_contiguous(values), status, unsigned)
    end subroutine add_i1

    subroutine add_i2(data, centring, name, values, status, unsigned)
        class(domain_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        integer(c_int16_t), intent(in), target :: values(..)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        call add_any(data, centring, name, address_of(values), DOMAIN_INT16, shape(values), &
                     int(storage_size(values) / 8, c_size_t), is_contiguous(values), status, unsigned)
    end subroutine add_i2

    subroutine add_i4(data, centring, name, values, status, unsigned)
        class(domain_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        integer(c_int32_t), intent(in), target :: values(..)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        call add_any(data, centring, name, address_of(values), DOMAIN_INT32, shape(values), &
                     int(storage_size(values) / 8, c_size_t), is_contiguous(values), status, unsigned)
    end subroutine add_i4

    subroutine add_i8(data, centring, name, values, status, unsigned)
        class(domain_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        integer(c_int64_t), intent(in), target :: values(..)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        call add_any(data, centring, name, address_of(values), DOMAIN_INT64, shape(values), &
                     int(storage_size(values) / 8, c_size_t), is_contiguous(values), status, unsigned)
    end subroutine add_i8

    ! Writes the data to `path` as one image-data file (.vti), replaced whole.
    subroutine domain_write_image_file(path, data, status, encoding, threads, durable, &
                                       compression_level)
        character(len=*), intent(in) :: path
        type(domain_image_data), intent(in) :: data
        integer, intent(out) :: status
        integer, intent(in), optional :: encoding, threads, compression_level
        logical, intent(in), optional :: durable
        call domain_clear_error()
        status = c_write_image_file(domain_c_string(path), data%handle, &
                                    domain_options(encoding, threads, durable, compression_level))
    end subroutine domain_write_image_file

    ! Writes a grid of another kind to `path` (.vtr, .vts, .vtu or .vtp by
    ! kind), replaced whole.
    subroutine domain_write_file(path, data, status, encoding, threads, durable, compression_level)
        character(len=*), intent(in) :: path
        type(domain_grid_data), intent(in) :: data
        integer, intent(out) :: status
        integer, intent(in), optional :: encoding, threads, compression_level
        logical, intent(in), optional :: durable
        call domain_clear_error()
        if (.not. c_associated(data%handle)) then
            call domain_fail("domain_write_file: the data was not made", status)
            return
        end if
        status = c_write_file(domain_c_string(path), data%handle, &
                              domain_options(encoding, threads, durable, compression_level))
    end subroutine domain_write_file

    ! Whether this build writes the encoding (zlib, lz4 and lzma where built
    ! with their compressor).
    logical function domain_encoding_available(encoding)
        integer, intent(in) :: encoding
        domain_encoding_available = c_encoding_available(int(encoding, c_int)) /= 0
    end function domain_encoding_available

    ! A series: step n as <stem>_<n>.vti beside the .pvd, an existing .pvd
    ! continued, a write at a time not later than the last step's a restart.
    subroutine domain_time_series_new(series, pvd, status, encoding, threads, durable, &
                                      compression_level)
        type(domain_time_series), intent(inout) :: series
        character(len=*), intent(in) :: pvd
        integer, intent(out) :: status
        integer, intent(in), optional :: encoding, threads, compression_level
        logical, intent(in), optional :: durable
        call domain_clear_error()
        call domain_time_series_free(series)
        series%handle = c_time_series_new(domain_c_string(pvd), &
                                          domain_options(encoding, threads, durable, compression_level))
        status = DOMAIN_OK
        if (.not. c_associated(series%handle)) status = DOMAIN_NO_MEMORY
    end subroutine domain_time_series_new

    ! One step of any kind (a series holds one kind).
    subroutine domain_time_series_write(series, time, data, status)
        type(domain_time_series), intent(inout) :: series
        real(c_double), intent(in) :: time
        class(domain_data), intent(in) :: data
        integer, intent(out) :: status
        call domain_clear_error()
        select type (data)
        type is (domain_grid_data)
            status = c_time_series_write_grid(series%handle, time, data%handle)
        class default
            status = c_time_series_write(series%handle, time, data%handle)
        end select
    end subroutine domain_time_series_write

    ! The steps the series' .pvd lists.
    function domain_time_series_steps(series) result(n)
        type(domain_time_series), intent(in) :: series
        integer :: n
        n = int(c_time_series_steps(series%handle))
    end function domain_time_series_steps

    subroutine domain_time_series_free(series)
        type(domain_time_series), intent(inout) :: series
        if (c_associated(series%handle)) call c_time_series_free(series%handle)
        series%handle = c_null_ptr
    end subroutine domain_time_series_free

    subroutine rectilinear_r8(data, x, y, z, status, offset)
        type(domain_grid_data), intent(inout) :: data
        real(c_double), intent(in), target :: x(:), y(:), z(:)
        integer, intent(out) :: status
        integer, intent(in), optional :: offset(3)
        call rectilinear_any(data, DOMAIN_FLOAT64, [address_of(x), address_of(y), address_of(z)], &
                             [size(x), size(y), size(z)], &
                             is_contiguous(x) .and. is_contiguous(y) .and. is_contiguous(z), status, offset)
    end subroutine rectilinear_r8

    subroutine structured_r8(data, counts, points, status, offset)
        type(domain_grid_data), intent(inout) :: data
        integer, intent(in) :: counts(3)
        real(c_double), intent(in), target :: points(..)
        integer, intent(out) :: status
        integer, intent(in), optional :: offset(3)
        call structured_any(data, counts, DOMAIN_FLOAT64, address_of(points), shape(points), &
                            is_contiguous(points), status, offset)
    end subroutine structured_r8

    subroutine cloud_r8(data, points, status)
        type(domain_grid_data), intent(inout) :: data
        real(c_double), intent(in), target :: points(:, :)
        integer, intent(out) :: status
        call domain_clear_error()
        call domain_grid_data_free(data)
        if (.not. points_fit(shape(points), is_contiguous(points), status)) return
        data%handle = c_cloud_new(DOMAIN_FLOAT64, address_of(points), size(points, 2, kind=c_size_t))
        data%counts = 0
        call made(data, status)
    end subroutine cloud_r8

    subroutine unstructured_r8_i4(data, points, connectivity, offsets, types, status)
        type(domain_grid_data), intent(inout) :: data
        real(c_double), intent(in), target :: points(:, :)
        integer(c_int32_t), intent(in), target :: connectivity(:), offsets(:)
        integer(c_int8_t), intent(in), target :: types(:)
        integer, intent(out) :: status
        call domain_clear_error()
        call domain_grid_data_free(data)
        if (.not. points_fit(shape(points), is_contiguous(points) .and. &
                             is_contiguous(connectivity) .and. is_contiguous(offsets) .and. &
                             is_contiguous(types), status)) return
        data%handle = c_unstructured_new(DOMAIN_FLOAT64, address_of(points), size(points, 2, kind=c_size_t), &
                                         DOMAIN_INT32, address_of(connectivity), &
                                         size(connectivity, kind=c_size_t), DOMAIN_INT32, &
                                         address_of(offsets), size(offsets, kind=c_size_t), &
                                         address_of(types), size(types, kind=c_size_t))
        data%counts = 0
        call made(data, status)
    end subroutine unstructured_r8_i4

    subroutine unstructured_r8_i8(data, points, connectivity, offsets, types, status)
        type(domain_grid_data), intent(inout) :: data
        real(c_double), intent(in), target :: points(:, :)
        integer(c_int64_t), intent(in), target :: connectivity(:), offsets(:)
        integer(c_int8_t), intent(in), target :: types(:)
        integer, intent(out) :: status
        call domain_clear_error()
        call domain_grid_data_free(data)
        if (.not. points_fit(shape(points), is_contiguous(points) .and. &
                             is_contiguous(connectivity) .and. is_contiguous(offsets) .and. &
                             is_contiguous(types), status)) return
        data%handle = c_unstructured_new(DOMAIN_FLOAT64, address_of(points), size(points, 2, kind=c_size_t), &
                                         DOMAIN_INT64, address_of(connectivity), &
                                         size(connectivity, kind=c_size_t), DOMAIN_INT64, &
                                         address_of(offsets), size(offsets, kind=c_size_t), &
                                         address_of(types), size(types, kind=c_size_t))
        data%counts = 0
        call made(data, status)
    end subroutine unstructured_r8_i8

    subroutine rectilinear_r4(data, x, y, z, status, offset)
        type(domain_grid_data), intent(inout) :: data
        real(c_float), intent(in), target :: x(:), y(:), z(:)
        integer, intent(out) :: status
        integer, intent(in), optional :: offset(3)
        call rectilinear_any(data, DOMAIN_FLOAT32, [address_of(x), address_of(y), address_of(z)], &
                             [size(x), size(y), size(z)], &
                             is_contiguous(x) .and. is_contiguous(y) .and. is_contiguous(z), status, offset)
    end subroutine rectilinear_r4

    subroutine structured_r4(data, counts, points, status, offset)
        type(domain_grid_data), intent(inout) :: data
        integer, intent(in) :: counts(3)
        real(c_float), intent(in), target :: points(..)
        integer, intent(out) :: status
        integer, intent(in), optional :: offset(3)
        call structured_any(data, counts, DOMAIN_FLOAT32, address_of(points), shape(points), &
                            is_contiguous(points), status, offset)
    end subroutine structured_r4

    subroutine cloud_r4(data, points, status)
        type(domain_grid_data), intent(inout) :: data
        real(c_float), intent(in), target :: points(:, :)
        integer, intent(out) :: status
        call domain_clear_error()
        call domain_grid_data_free(data)
        if (.not. points_fit(shape(points), is_contiguous(points), status)) return
        data%handle = c_cloud_new(DOMAIN_FLOAT32, address_of(points), size(points, 2, kind=c_size_t))
        data%counts = 0
        call made(data, status)
    end subroutine cloud_r4

    subroutine unstructured_r4_i4(data, points, connectivity, offsets, types, status)
        type(domain_grid_data), intent(inout) :: data
        real(c_float), intent(in), target :: points(:, :)
        integer(c_int32_t), intent(in), target :: connectivity(:), offsets(:)
        integer(c_int8_t), intent(in), target :: types(:)
        integer, intent(out) :: status
        call domain_clear_error()
        call domain_grid_data_free(data)
        if (.not. points_fit(shape(points), is_contiguous(points) .and. &
                             is_contiguous(connectivity) .and. is_contiguous(offsets) .and. &
                             is_contiguous(types), status)) return
        data%handle = c_unstructured_new(DOMAIN_FLOAT32, address_of(points), size(points, 2, kind=c_size_t), &
                                         DOMAIN_INT32, address_of(connectivity), &
                                         size(connectivity, kind=c_size_t), DOMAIN_INT32, &
                                         address_of(offsets), size(offsets, kind=c_size_t), &
                                         address_of(types), size(types, kind=c_size_t))
        data%counts = 0
        call made(data, status)
    end subroutine unstructured_r4_i4

    subroutine unstructured_r4_i8(data, points, connectivity, offsets, types, status)
        type(domain_grid_data), intent(inout) :: data
        real(c_float), intent(in), target :: points(:, :)
        integer(c_int64_t), intent(in), target :: connectivity(:), offsets(:)
        integer(c_int8_t), intent(in), target :: types(:)
        integer, intent(out) :: status
        call domain_clear_error()
        call domain_grid_data_free(data)
        if (.not. points_fit(shape(points), is_contiguous(points) .and. &
                             is_contiguous(connectivity) .and. is_contiguous(offsets) .and. &
                             is_contiguous(types), status)) return
        data%handle = c_unstructured_new(DOMAIN_FLOAT32, address_of(points), size(points, 2, kind=c_size_t), &
                                         DOMAIN_INT64, address_of(connectivity), &
                                         size(connectivity, kind=c_size_t), DOMAIN_INT64, &
                                         address_of(offsets), size(offsets, kind=c_size_t), &
                                         address_of(types), size(types, kind=c_size_t))
        data%counts = 0
        call made(data, status)
    end subroutine unstructured_r4_i8

    subroutine rectilinear_any(data, type, at, sizes, contiguous, status, offset)
        type(domain_grid_data), intent(inout) :: data
        integer(c_int), intent(in) :: type
        type(c_ptr), intent(in) :: at(3)
        integer, intent(in) :: sizes(3)
        logical, intent(in) :: contiguous
        integer, intent(out) :: status
        integer, intent(in), optional :: offset(3)
        call domain_clear_error()
        call domain_grid_data_free(data)
        if (.not. all_contiguous(contiguous, status)) return
        data%handle = c_rectilinear_new(type, at(1), int(sizes(1), c_size_t), at(2), &
                                        int(sizes(2), c_size_t), at(3), int(sizes(3), c_size_t), &
                                        offset_of(offset))
        data%counts = sizes
        call made(data, status)
    end subroutine rectilinear_any

    ! A structured grid's points of the shape `dims`: points(3, n) with n
    ! the nodes, or points(3, nx, ny, nz) of the counts.
    subroutine structured_any(data, counts, type, at, dims, contiguous, status, offset)
        type(domain_grid_data), intent(inout) :: data
        integer, intent(in) :: counts(3)
        integer(c_int), intent(in) :: type
        type(c_ptr), intent(in) :: at
        integer, intent(in) :: dims(:)
        logical, intent(in) :: contiguous
        integer, intent(out) :: status
        integer, intent(in), optional :: offset(3)
        logical :: fits
        call domain_clear_error()
        call domain_grid_data_free(data)
        if (.not. all_contiguous(contiguous, status)) return
        fits = .false.
        if (size(dims) == 2) fits = dims(1) == 3 .and. dims(2) == product(counts)
        if (size(dims) == 4) fits = dims(1) == 3 .and. all(dims(2:4) == counts)
        if (.not. fits) then
            call domain_fail("array `points`: not points(3, counts(1) * counts(2) * counts(3)) " // &
                             "or points(3, counts(1), counts(2), counts(3))", status)
            return
        end if
        data%handle = c_structured_new(int(counts, c_int), type, at, offset_of(offset))
        data%counts = counts
        call made(data, status)
    end subroutine structured_any

    ! Whether the grid's arrays are contiguous and its points are
    ! points(3, n) (`dims` their shape); else the failure's status.
    logical function points_fit(dims, contiguous, status)
        integer, intent(in) :: dims(2)
        logical, intent(in) :: contiguous
        integer, intent(out) :: status
        points_fit = all_contiguous(contiguous, status)
        if (.not. points_fit) return
        points_fit = dims(1) == 3
        if (.not. points_fit) call domain_fail("array `points`: not points(3, n)", status)
    end function points_fit

    ! The first value's address, of a contiguous array of any rank; null for
    ! none.

    function address_r8(values) result(p)
        real(c_double), intent(in), target :: values(..)
        type(c_ptr) :: p
        p = c_null_ptr
        if (size(values) > 0 .and. is_contiguous(values)) p = c_loc(values)
    end function address_r8

    function address_r4(values) result(p)
        real(c_float), intent(in), target :: values(..)
        type(c_ptr) :: p
        p = c_null_ptr
        if (size(values) > 0 .and. is_contiguous(values)) p = c_loc(values)
    end function address_r4

    function address_i1(values) result(p)
        integer(c_int8_t), intent(in), target :: values(..)
        type(c_ptr) :: p
        p = c_null_ptr
        if (size(values) > 0 .and. is_contiguous(values)) p = c_loc(values)
    end function address_i1

    function address_i2(values) result(p)
        integer(c_int16_t), intent(in), target :: values(..)
        type(c_ptr) :: p
        p = c_null_ptr
        if (size(values) > 0 .and. is_contiguous(values)) p = c_loc(values)
    end function address_i2

    function address_i4(values) result(p)
        integer(c_int32_t), intent(in), target :: values(..)
        type(c_ptr) :: p
        p = c_null_ptr
        if (size(values) > 0 .and. is_contiguous(values)) p = c_loc(values)
    end function address_i4

    function address_i8(values) result(p)
        integer(c_int64_t), intent(in), target :: values(..)
        type(c_ptr) :: p
        p = c_null_ptr
        if (size(values) > 0 .and. is_contiguous(values)) p = c_loc(values)
    end function address_i8

    ! Whether every array given is contiguous; else the failure's status,
    ! since the compiler would have passed a copy that does not outlive the
    ! call.
    logical function all_contiguous(ok, status)
        logical, intent(in) :: ok
        integer, intent(out) :: status
        all_contiguous = ok
        if (.not. ok) call domain_fail("the grid's arrays: not contiguous in memory (a section " // &
                                       "with strides); give whole arrays or contiguous sections", &
                                       status)
    end function all_contiguous

    ! The offset given, or 0, 0, 0.
    function offset_of(offset) result(at)
        integer, intent(in), optional :: offset(3)
        integer(c_int) :: at(3)
        at = 0
        if (present(offset)) at = int(offset, c_int)
    end function offset_of

    ! The status of a grid handle just made: the library's sentence is kept
    ! where it could not be.
    subroutine made(data, status)
        type(domain_grid_data), intent(in) :: data
        integer, intent(out) :: status
        status = DOMAIN_OK
        if (.not. c_associated(data%handle)) status = DOMAIN_NO_MEMORY
    end subroutine made

    subroutine domain_grid_data_free(data)
        type(domain_grid_data), intent(inout) :: data
        if (c_associated(data%handle)) call c_grid_data_free(data%handle)
        data%handle = c_null_ptr
    end subroutine domain_grid_data_free

end module domain_writer
