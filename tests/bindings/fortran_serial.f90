! The Fortran module's writers: the grid of read_bindings.py (5 x 4 x 3
! nodes, a value of every type, in every encoding, and a series with a
! restart) written into the folder given, its arrays as Fortran holds them:
! p(i, j, k), v(c, i, j, k) (a node's components together) and
! vs(i, j, k, c) (each component apart), none copied. Then a refusal and a
! file failure, each with its sentence.
program fortran_serial
    use, intrinsic :: iso_c_binding
    use domain_writer
    implicit none
    integer, parameter :: nx = 5, ny = 4, nz = 3
    character(len=*), parameter :: encodings(4) = [character(len=6) :: "ascii", "base64", "raw", "zlib"]
    integer, parameter :: codes(4) = [DOMAIN_ENCODING_ASCII, DOMAIN_ENCODING_BASE64, &
                                      DOMAIN_ENCODING_RAW, DOMAIN_ENCODING_ZLIB]
    real(c_double), parameter :: times(4) = [0.0d0, 0.5d0, 1.0d0, 0.5d0]
    real(c_double), target :: p(nx, ny, nz), p5(nx, ny, nz, 1, 1)
    real(c_float), target :: v(3, nx, ny, nz), vs(nx, ny, nz, 3)
    integer(c_int32_t), target :: m(nx - 1, ny - 1, nz - 1)
    integer(c_int8_t), target :: t_int8(nx, ny, nz)
    integer(c_int16_t), target :: t_int16(nx, ny, nz)
    integer(c_int64_t), target :: t_int64(nx, ny, nz)
    integer(c_int8_t), target :: t_uint8(nx * ny * nz)
    integer(c_int16_t), target :: t_uint16(nx, ny, nz)
    integer(c_int32_t), target :: t_uint32(nx, ny, nz)
    integer(c_int64_t), target :: t_uint64(nx, ny, nz)
    integer(c_int32_t), target :: step(1)
    type(domain_image_data) :: data
    type(domain_time_series) :: series
    character(len=4096) :: folder
    character(len=:), allocatable :: said
    integer :: e, s, status

    call get_command_argument(1, folder)
    do e = 1, 4
        call grid_data(0)
        call domain_write_image_file(trim(folder) // "/grid_" // trim(encodings(e)) // ".vti", data, &
                                     status, encoding=codes(e), threads=e - 1)
        call check("domain_write_image_file", status)
    end do

    ! Steps at 0, 0.5 and 1, then a restart at 0.5: two steps stay.
    call domain_time_series_new(series, trim(folder) // "/series.pvd", status)
    call check("domain_time_series_new", status)
    do s = 1, 4
        call grid_data(s - 1)
        step(1) = s - 1
        call domain_add(data, DOMAIN_FIELD_DATA, "step", step, status)
        call check("domain_add step", status)
        call domain_time_series_write(series, times(s), data, status)
        call check("domain_time_series_write", status)
    end do
    if (domain_time_series_steps(series) /= 2) error stop "the series does not list 2 steps"
    call domain_time_series_free(series)

    ! A point array one tuple short: refused with its name.
    call grid_data(0)
    call domain_add(data, DOMAIN_POINT_DATA, "short", p(1:nx - 1, :, :), status)
    said = domain_last_error()
    if (status /= DOMAIN_BAD_ARGUMENT .or. index(said, "`short`") == 0) &
        error stop "a strided section was not refused"
    ! Ranks the writer has no meaning for: refused with the name and the rank.
    p5 = 1
    call domain_add(data, DOMAIN_POINT_DATA, "five", p5, status)
    said = domain_last_error()
    if (status /= DOMAIN_BAD_ARGUMENT .or. index(said, "`five`: of rank 5") == 0) &
        error stop "an array of rank 5 was not refused"
    call domain_add(data, DOMAIN_POINT_DATA, "one", p(1, 1, 1), status)
    said = domain_last_error()
    if (status /= DOMAIN_BAD_ARGUMENT .or. index(said, "`one`: of rank 0") == 0) &
        error stop "a scalar was not refused"
    call domain_add(data, DOMAIN_POINT_DATA, "short", t_uint8(2:), status)
    call check("domain_add short", status)
    call domain_write_image_file(trim(folder) // "/refused.vti", data, status)
    said = domain_last_error()
    if (status /= DOMAIN_REFUSED .or. index(said, "`short`") == 0) &
        error stop "a short array was not refused with its name"
    print "(a)", "refused: " // said

    ! A folder that does not exist: the system's failure with the path.
    call grid_data(0)
    call domain_write_image_file(trim(folder) // "/no-such-folder/grid.vti", data, status)
    said = domain_last_error()
    if (status /= DOMAIN_FILE_FAILED .or. index(said, "no-such-folder") == 0) &
        error stop "a missing folder was not said"
    print "(a)", "file failed: " // said
    deallocate(said)
    call domain_image_data_free(data)

contains

    subroutine check(what, status)
        character(len=*), intent(in) :: what
        integer, intent(in) :: status
        if (status /= DOMAIN_OK) then
            print "(a, i0, a)", what // ": status ", status, ": " // domain_last_error()
            error stop 1
        end if
    end subroutine check

    ! The grid's data with p raised by `raise`.
    subroutine grid_data(raise)
        integer, intent(in) :: raise
        integer :: i, j, k, status
        do k = 1, nz
            do j = 1, ny
                do i = 1, nx
                    p(i, j, k) = (i - 1) + 10.0d0 * (j - 1) + 100.0d0 * (k - 1) + 0.5d0 + raise
                    v(:, i, j, k) = [real(i - 1, c_float) + 0.25, real(j - 1, c_float) - 0.5, &
                                     2.0 * real(k - 1, c_float)]
                    vs(i, j, k, :) = v(:, i, j, k)
                    t_int8(i, j, k) = int((i - 1) + 2 * (j - 1) + 3 * (k - 1), c_int8_t)
                end do
            end do
        end do
        t_int16 = t_int8
        t_int64 = t_int8
        t_uint8 = reshape(t_int8, [nx * ny * nz])
        t_uint16 = t_int8
        t_uint32 = t_int8
        t_uint64 = t_int8
        do k = 1, nz - 1
            do j = 1, ny - 1
                do i = 1, nx - 1
                    m(i, j, k) = (i - 1) - 2 * (j - 1) + 3 * (k - 1)
                end do
            end do
        end do
        call domain_image_data_new(data, [nx, ny, nz], [0.5d0, -1.0d0, 2.0d0], [0.25d0, 0.5d0, 1.0d0], &
                                   status)
        call check("domain_image_data_new", status)
        call domain_add(data, DOMAIN_POINT_DATA, "p", p, status)
        call check("domain_add p", status)
        call domain_add(data, DOMAIN_POINT_DATA, "v", v, status)
        call check("domain_add v", status)
        call domain_add(data, DOMAIN_POINT_DATA, "vs", vs, status)
        call check("domain_add vs", status)
        call domain_add(data, DOMAIN_POINT_DATA, "t_int8", t_int8, status)
        call domain_add(data, DOMAIN_POINT_DATA, "t_int16", t_int16, status)
        call domain_add(data, DOMAIN_POINT_DATA, "t_int64", t_int64, status)
        call domain_add(data, DOMAIN_POINT_DATA, "t_uint8", t_uint8, status, unsigned=.true.)
        call domain_add(data, DOMAIN_POINT_DATA, "t_uint16", t_uint16, status, unsigned=.true.)
        call domain_add(data, DOMAIN_POINT_DATA, "t_uint32", t_uint32, status, unsigned=.true.)
        call domain_add(data, DOMAIN_POINT_DATA, "t_uint64", t_uint64, status, unsigned=.true.)
        call check("domain_add t_*", status)
        call domain_add(data, DOMAIN_CELL_DATA, "m", m, status)
        call check("domain_add m", status)
    end subroutine grid_data

end program fortran_serial
