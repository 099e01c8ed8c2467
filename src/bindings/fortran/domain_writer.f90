! The image-data writer of <domain/c.h> for Fortran: a grid and its arrays
! (type(domain_image_data)), one file, and a series that a restart
! continues. Arrays are taken as Fortran holds them, a(i, j, k) with x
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
        DOMAIN_ENCODING_RAW = 2, DOMAIN_ENCODING_ZLIB = 3
    ! The value types of <domain/c.h>, for the C handles' users.
    integer(c_int), parameter, public :: DOMAIN_FLOAT64 = 0, DOMAIN_FLOAT32 = 1, DOMAIN_INT8 = 2, &
        DOMAIN_INT16 = 3, DOMAIN_INT32 = 4, DOMAIN_INT64 = 5

    ! A grid and its arrays. handle and counts are for domain_writer_mpi.
    type, public :: domain_image_data
        type(c_ptr) :: handle = c_null_ptr
        integer :: counts(3) = 0
    end type domain_image_data

    ! A series of image-data files and the .pvd that lists them.
    type, public :: domain_time_series
        type(c_ptr) :: handle = c_null_ptr
    end type domain_time_series

    ! WriteOptions as <domain/c.h> passes them.
    type, bind(c), public :: domain_write_options
        integer(c_int) :: encoding
        integer(c_int) :: threads
        integer(c_int) :: durable
    end type domain_write_options

    public :: domain_image_data_new, domain_image_data_free, domain_add, domain_write_image_file
    public :: domain_time_series_new, domain_time_series_write, domain_time_series_steps
    public :: domain_time_series_free, domain_last_error, domain_options, domain_fail, domain_c_string, &
        domain_clear_error

    ! Adds an array to the data: values(n) one value per tuple, values(c, n)
    ! c components per tuple, values(nx, ny, nz) one per node or cell, and
    ! values(nx, ny, nz, c) (each component apart) or values(c, nx, ny, nz)
    ! (a tuple's components together). unsigned = .true. writes integers'
    ! bits as VTK's unsigned types of their width.
    interface domain_add
        module procedure add_r8_1, &
            add_r8_2, &
            add_r8_3, &
            add_r8_4, &
            add_r4_1, &
            add_r4_2, &
            add_r4_3, &
            add_r4_4, &
            add_i1_1, &
            add_i1_2, &
            add_i1_3, &
            add_i1_4, &
            add_i2_1, &
            add_i2_2, &
            add_i2_3, &
            add_i2_4, &
            add_i4_1, &
            add_i4_2, &
            add_i4_3, &
            add_i4_4, &
            add_i8_1, &
            add_i8_2, &
            add_i8_3, &
            add_i8_4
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

    ! The options of the optional arguments: raw, one thread, not durable
    ! where not given.
    function domain_options(encoding, threads, durable) result(o)
        integer, intent(in), optional :: encoding, threads
        logical, intent(in), optional :: durable
        type(domain_write_options) :: o
        o%encoding = DOMAIN_ENCODING_RAW
        o%threads = 1
        o%durable = 0
        if (present(encoding)) o%encoding = int(encoding, c_int)
        if (present(threads)) o%threads = int(threads, c_int)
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
    subroutine add_any(data, centring, name, first, type, dims, item, contiguous, status, unsigned)
        type(domain_image_data), intent(inout) :: data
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
        call domain_clear_error()
        if (.not. c_associated(data%handle)) then
            call domain_fail("domain_add: the data was not made (domain_image_data_new)", status)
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
            status = c_image_data_add(data%handle, int(centring, c_int), domain_c_string(name), t, &
                                      first, int(product(dims), c_size_t), 1_c_int)
        case (2)
            status = c_image_data_add(data%handle, int(centring, c_int), domain_c_string(name), t, &
                                      first, int(dims(2), c_size_t), int(dims(1), c_int))
        case default
            if (all(dims(2:4) == along) .and. .not. all(dims(1:3) == along)) then
                ! values(c, nx, ny, nz): a tuple's components together.
                status = c_image_data_add(data%handle, int(centring, c_int), domain_c_string(name), &
                                          t, first, int(product(dims(2:4)), c_size_t), &
                                          int(dims(1), c_int))
            else
                ! values(nx, ny, nz, c): each component apart, x fastest.
                c = dims(4)
                tuples = int(product(dims(1:3)), c_size_t)
                allocate(parts(max(c, 1)))
                do q = 1, c
                    parts(q) = offset_ptr(first, int(q - 1, c_intptr_t) * int(tuples * item, c_intptr_t))
                end do
                status = c_image_data_add_separate(data%handle, int(centring, c_int), &
                                                   domain_c_string(name), t, parts, int(c, c_int), tuples)
            end if
        end select
    end subroutine add_any

    subroutine add_r8_1(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        real(c_double), intent(in), target :: values(:)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_FLOAT64, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1)), DOMAIN_FLOAT64, shape(values), &
                         c_sizeof(values(1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_r8_1

    subroutine add_r8_2(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        real(c_double), intent(in), target :: values(:, :)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_FLOAT64, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1, 1)), DOMAIN_FLOAT64, shape(values), &
                         c_sizeof(values(1, 1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_r8_2

    subroutine add_r8_3(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        real(c_double), intent(in), target :: values(:, :, :)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_FLOAT64, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1, 1, 1)), DOMAIN_FLOAT64, shape(values), &
                         c_sizeof(values(1, 1, 1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_r8_3

    subroutine add_r8_4(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        real(c_double), intent(in), target :: values(:, :, :, :)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_FLOAT64, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1, 1, 1, 1)), DOMAIN_FLOAT64, shape(values), &
                         c_sizeof(values(1, 1, 1, 1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_r8_4

    subroutine add_r4_1(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        real(c_float), intent(in), target :: values(:)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_FLOAT32, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1)), DOMAIN_FLOAT32, shape(values), &
                         c_sizeof(values(1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_r4_1

    subroutine add_r4_2(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        real(c_float), intent(in), target :: values(:, :)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_FLOAT32, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1, 1)), DOMAIN_FLOAT32, shape(values), &
                         c_sizeof(values(1, 1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_r4_2

    subroutine add_r4_3(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        real(c_float), intent(in), target :: values(:, :, :)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_FLOAT32, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1, 1, 1)), DOMAIN_FLOAT32, shape(values), &
                         c_sizeof(values(1, 1, 1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_r4_3

    subroutine add_r4_4(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        real(c_float), intent(in), target :: values(:, :, :, :)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_FLOAT32, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1, 1, 1, 1)), DOMAIN_FLOAT32, shape(values), &
                         c_sizeof(values(1, 1, 1, 1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_r4_4

    subroutine add_i1_1(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        integer(c_int8_t), intent(in), target :: values(:)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_INT8, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1)), DOMAIN_INT8, shape(values), &
                         c_sizeof(values(1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_i1_1

    subroutine add_i1_2(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        integer(c_int8_t), intent(in), target :: values(:, :)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_INT8, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1, 1)), DOMAIN_INT8, shape(values), &
                         c_sizeof(values(1, 1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_i1_2

    subroutine add_i1_3(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        integer(c_int8_t), intent(in), target :: values(:, :, :)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_INT8, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1, 1, 1)), DOMAIN_INT8, shape(values), &
                         c_sizeof(values(1, 1, 1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_i1_3

    subroutine add_i1_4(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        integer(c_int8_t), intent(in), target :: values(:, :, :, :)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_INT8, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1, 1, 1, 1)), DOMAIN_INT8, shape(values), &
                         c_sizeof(values(1, 1, 1, 1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_i1_4

    subroutine add_i2_1(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        integer(c_int16_t), intent(in), target :: values(:)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_INT16, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1)), DOMAIN_INT16, shape(values), &
                         c_sizeof(values(1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_i2_1

    subroutine add_i2_2(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        integer(c_int16_t), intent(in), target :: values(:, :)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_INT16, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1, 1)), DOMAIN_INT16, shape(values), &
                         c_sizeof(values(1, 1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_i2_2

    subroutine add_i2_3(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        integer(c_int16_t), intent(in), target :: values(:, :, :)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_INT16, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1, 1, 1)), DOMAIN_INT16, shape(values), &
                         c_sizeof(values(1, 1, 1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_i2_3

    subroutine add_i2_4(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        integer(c_int16_t), intent(in), target :: values(:, :, :, :)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_INT16, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1, 1, 1, 1)), DOMAIN_INT16, shape(values), &
                         c_sizeof(values(1, 1, 1, 1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_i2_4

    subroutine add_i4_1(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        integer(c_int32_t), intent(in), target :: values(:)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_INT32, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1)), DOMAIN_INT32, shape(values), &
                         c_sizeof(values(1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_i4_1

    subroutine add_i4_2(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        integer(c_int32_t), intent(in), target :: values(:, :)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_INT32, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1, 1)), DOMAIN_INT32, shape(values), &
                         c_sizeof(values(1, 1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_i4_2

    subroutine add_i4_3(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        integer(c_int32_t), intent(in), target :: values(:, :, :)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_INT32, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1, 1, 1)), DOMAIN_INT32, shape(values), &
                         c_sizeof(values(1, 1, 1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_i4_3

    subroutine add_i4_4(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        integer(c_int32_t), intent(in), target :: values(:, :, :, :)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_INT32, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1, 1, 1, 1)), DOMAIN_INT32, shape(values), &
                         c_sizeof(values(1, 1, 1, 1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_i4_4

    subroutine add_i8_1(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        integer(c_int64_t), intent(in), target :: values(:)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_INT64, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1)), DOMAIN_INT64, shape(values), &
                         c_sizeof(values(1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_i8_1

    subroutine add_i8_2(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        integer(c_int64_t), intent(in), target :: values(:, :)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_INT64, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1, 1)), DOMAIN_INT64, shape(values), &
                         c_sizeof(values(1, 1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_i8_2

    subroutine add_i8_3(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        integer(c_int64_t), intent(in), target :: values(:, :, :)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_INT64, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1, 1, 1)), DOMAIN_INT64, shape(values), &
                         c_sizeof(values(1, 1, 1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_i8_3

    subroutine add_i8_4(data, centring, name, values, status, unsigned)
        type(domain_image_data), intent(inout) :: data
        integer, intent(in) :: centring
        character(len=*), intent(in) :: name
        integer(c_int64_t), intent(in), target :: values(:, :, :, :)
        integer, intent(out) :: status
        logical, intent(in), optional :: unsigned
        if (size(values) == 0) then
            call add_any(data, centring, name, c_null_ptr, DOMAIN_INT64, shape(values), 0_c_size_t, &
                         .true., status, unsigned)
        else
            call add_any(data, centring, name, c_loc(values(1, 1, 1, 1)), DOMAIN_INT64, shape(values), &
                         c_sizeof(values(1, 1, 1, 1)), is_contiguous(values), status, unsigned)
        end if
    end subroutine add_i8_4

    ! Writes the data to `path` as one image-data file (.vti), replaced whole.
    subroutine domain_write_image_file(path, data, status, encoding, threads, durable)
        character(len=*), intent(in) :: path
        type(domain_image_data), intent(in) :: data
        integer, intent(out) :: status
        integer, intent(in), optional :: encoding, threads
        logical, intent(in), optional :: durable
        call domain_clear_error()
        status = c_write_image_file(domain_c_string(path), data%handle, &
                                    domain_options(encoding, threads, durable))
    end subroutine domain_write_image_file

    ! A series: step n as <stem>_<n>.vti beside the .pvd, an existing .pvd
    ! continued, a write at a time not later than the last step's a restart.
    subroutine domain_time_series_new(series, pvd, status, encoding, threads, durable)
        type(domain_time_series), intent(inout) :: series
        character(len=*), intent(in) :: pvd
        integer, intent(out) :: status
        integer, intent(in), optional :: encoding, threads
        logical, intent(in), optional :: durable
        call domain_clear_error()
        call domain_time_series_free(series)
        series%handle = c_time_series_new(domain_c_string(pvd), domain_options(encoding, threads, durable))
        status = DOMAIN_OK
        if (.not. c_associated(series%handle)) status = DOMAIN_NO_MEMORY
    end subroutine domain_time_series_new

    subroutine domain_time_series_write(series, time, data, status)
        type(domain_time_series), intent(inout) :: series
        real(c_double), intent(in) :: time
        type(domain_image_data), intent(in) :: data
        integer, intent(out) :: status
        call domain_clear_error()
        status = c_time_series_write(series%handle, time, data%handle)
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

end module domain_writer
