! The other kinds of grid from Fortran, arrays as Fortran holds them and not
! copied: the blocks of read_bindings.py's kinds (rank r's), each written in
! every encoding, at a compression level and as a series with a restart,
! or, built with DOMAIN_KINDS_MPI, over MPI as pieces, as one file and as a
! series of each layout; each file's status printed for read_bindings.py.
program fortran_kinds
    use, intrinsic :: iso_c_binding
    use domain_writer
#ifdef DOMAIN_KINDS_MPI
    use mpi_f08
    use domain_writer_mpi
#endif
    implicit none
    character(len=*), parameter :: kinds(4) = [character(len=12) :: "rectilinear", "structured", &
                                               "unstructured", "cloud"]
    character(len=*), parameter :: extensions(4) = ["vtr", "vts", "vtu", "vtp"]
#ifndef DOMAIN_KINDS_MPI
    character(len=*), parameter :: encodings(6) = [character(len=6) :: "ascii", "base64", "raw", &
                                                   "zlib", "lz4", "lzma"]
    integer :: e
#endif
    real(c_double), parameter :: times(4) = [0.0d0, 0.5d0, 1.0d0, 0.5d0]
    real(c_double), target :: x(4) = [0.0d0, 0.5d0, 1.5d0, 3.5d0], y(3) = [-1.0d0, 0.0d0, 2.0d0], z(2)
    real(c_double), target :: sp(3, 4, 3, 2), grid_p(4, 3, 2), up(3, 12), u_p(12), c_p(7)
    integer(c_int32_t), target :: grid_c(3, 2, 1), u_c(4), step(1)
    integer(c_int32_t), target :: connectivity(24), offsets(5)
    integer(c_int8_t), target :: types(4)
    real(c_float), target :: u_v(3, 12), cp(3, 7)
    type(domain_grid_data) :: data
#ifndef DOMAIN_KINDS_MPI
    real(c_double), pointer :: sp_flat(:, :)
#endif
    character(len=4096) :: folder
    integer :: kind, status, rank

#ifdef DOMAIN_KINDS_MPI
    call MPI_Init()
    call MPI_Comm_rank(MPI_COMM_WORLD, rank)
    call get_command_argument(1, folder)
    do kind = 1, 4
        call block(kind, 0)
        call domain_write_parallel_file(MPI_COMM_WORLD, trim(folder) // "/" // trim(kinds(kind)) // &
                                        "_pieces.p" // extensions(kind), data, status, &
                                        encoding=DOMAIN_ENCODING_RAW)
        call say(trim(kinds(kind)) // "_pieces", status)
        call domain_write_shared_file(MPI_COMM_WORLD%MPI_VAL, trim(folder) // "/" // trim(kinds(kind)) // &
                                      "_onefile." // extensions(kind), data, status)
        call say(trim(kinds(kind)) // "_onefile", status)
        call parallel_series(kind, "pseries", DOMAIN_LAYOUT_PIECES)
        call parallel_series(kind, "oseries", DOMAIN_LAYOUT_ONE_FILE)
    end do
    call domain_grid_data_free(data)
    call MPI_Finalize()
#else
    rank = 0
    call get_command_argument(1, folder)
    do e = 1, 6
        print "(a, i0)", "available " // trim(encodings(e)) // " ", &
            merge(1, 0, domain_encoding_available(e - 1))
    end do
    do kind = 1, 4
        do e = 1, 6
            call block(kind, 0)
            call domain_write_file(trim(folder) // "/" // trim(kinds(kind)) // "_" // trim(encodings(e)) // &
                                   "." // extensions(kind), data, status, encoding=e - 1, &
                                   threads=mod(e - 1, 3))
            call say(trim(kinds(kind)) // "_" // trim(encodings(e)), status)
        end do
        if (domain_encoding_available(DOMAIN_ENCODING_ZLIB)) then
            call domain_write_file(trim(folder) // "/" // trim(kinds(kind)) // "_level." // &
                                   extensions(kind), data, status, encoding=DOMAIN_ENCODING_ZLIB, &
                                   threads=2, compression_level=9)
            call say(trim(kinds(kind)) // "_level", status)
        end if
        call serial_series(kind)
    end do
    call block(3, 0)
    call domain_write_file(trim(folder) // "/level.vtu", data, status, encoding=DOMAIN_ENCODING_ZLIB, &
                           compression_level=10)
    call say("level_refused", status)
    if (index(domain_last_error(), "10") == 0) error stop "the level's refusal does not say 10"
    ! A strided section of the coordinates: refused, not copied.
    call domain_rectilinear_data_new(data, x(1:4:2), y, z, status)
    if (status /= DOMAIN_BAD_ARGUMENT) error stop "a strided section of x was not refused"
    ! A structured grid's points as points(3, n) or points(3, nx, ny, nz),
    ! and of neither shape.
    sp_flat(1:3, 1:24) => sp
    call domain_structured_data_new(data, [4, 3, 2], sp_flat, status)
    if (status /= DOMAIN_OK) error stop "points(3, n) of a structured grid were refused"
    call domain_structured_data_new(data, [4, 3, 3], sp_flat, status)
    if (status /= DOMAIN_BAD_ARGUMENT) error stop "points(3, n) of too few nodes were not refused"
    call domain_structured_data_new(data, [4, 2, 3], sp, status)
    if (status /= DOMAIN_BAD_ARGUMENT) error stop "points(3, 4, 3, 2) of counts 4, 2, 3 were not refused"
    if (index(domain_last_error(), "`points`") == 0) error stop "the points' refusal does not name them"
    call domain_grid_data_free(data)
#endif

contains

    subroutine say(name, status)
        character(len=*), intent(in) :: name
        integer, intent(in) :: status
        if (rank /= 0) return
        print "(a, i0)", "status " // name // " ", status
        if (status /= DOMAIN_OK) print "(a)", "  " // domain_last_error()
    end subroutine say

    subroutine check(what, status)
        character(len=*), intent(in) :: what
        integer, intent(in) :: status
        if (status /= DOMAIN_OK) then
            print "(a, i0, a)", what // ": status ", status, ": " // domain_last_error()
            error stop 1
        end if
    end subroutine check

    ! Rank r's block of the kind, p raised by `raise`.
    subroutine block(kind, raise)
        integer, intent(in) :: kind, raise
        integer, parameter :: cells(24) = [0, 1, 4, 3, 6, 7, 10, 9, 1, 2, 5, 4, 7, 8, 11, 10, 0, 1, 3, 6, &
                                           2, 5, 11, 8]
        integer :: i, j, k, n, status
        select case (kind)
        case (1, 2)
            z = [real(rank, c_double), real(rank + 1, c_double)]
            do k = 1, 2
                do j = 1, 3
                    do i = 1, 4
                        sp(:, i, j, k) = [x(i) + 0.1d0 * (j - 1), y(j) + 0.05d0 * (k - 1 + rank), &
                                          real(k - 1 + rank, c_double)]
                        grid_p(i, j, k) = (i - 1) + 10.0d0 * (j - 1) + 100.0d0 * (k - 1 + rank) + 0.5d0 + raise
                    end do
                end do
            end do
            do j = 1, 2
                do i = 1, 3
                    grid_c(i, j, 1) = (i - 1) + 10 * (j - 1) + 100 * rank
                end do
            end do
            if (kind == 1) then
                call domain_rectilinear_data_new(data, x, y, z, status, offset=[0, 0, rank])
            else
                call domain_structured_data_new(data, [4, 3, 2], sp, status, offset=[0, 0, rank])
            end if
            call check("a grid", status)
            call domain_add(data, DOMAIN_POINT_DATA, "p", grid_p, status)
            call check("p", status)
            call domain_add(data, DOMAIN_CELL_DATA, "c", grid_c, status)
            call check("c", status)
        case (3)
            do n = 0, 11
                up(:, n + 1) = [real(mod(n, 3), c_double), real(mod(n / 3, 2), c_double), &
                                n / 6 + 2.0d0 * rank]
                u_p(n + 1) = 0.5d0 + 1.25d0 * n + 100.0d0 * rank + raise
                u_v(:, n + 1) = [real(n, c_float), -real(n, c_float), real(rank, c_float)]
            end do
            connectivity = cells
            ! Offsets as compressed sparse rows: each cell's start, then the end.
            offsets = [0, 8, 16, 20, 24]
            types = [12_c_int8_t, 12_c_int8_t, 10_c_int8_t, 9_c_int8_t]
            u_c = [(10 + 3 * n + 100 * rank, n = 0, 3)]
            call domain_unstructured_data_new(data, up, connectivity, offsets, types, status)
            call check("a mesh", status)
            call domain_add(data, DOMAIN_POINT_DATA, "p", u_p, status)
            call check("p", status)
            call domain_add(data, DOMAIN_POINT_DATA, "v", u_v, status)
            call check("v", status)
            call domain_add(data, DOMAIN_CELL_DATA, "c", u_c, status)
            call check("c", status)
        case default
            do n = 0, 6
                cp(:, n + 1) = [real(n, c_float), real(n * n / 10.0d0, c_float), &
                                real(-n - 10.0d0 * rank, c_float)]
                c_p(n + 1) = 0.5d0 + 1.25d0 * n + 100.0d0 * rank + raise
            end do
            call domain_point_cloud_data_new(data, cp, status)
            call check("a cloud", status)
            call domain_add(data, DOMAIN_POINT_DATA, "p", c_p, status)
            call check("p", status)
        end select
    end subroutine block

#ifdef DOMAIN_KINDS_MPI
    subroutine parallel_series(kind, what, layout)
        integer, intent(in) :: kind, layout
        character(len=*), intent(in) :: what
        type(domain_parallel_series) :: series
        integer :: s, status
        call domain_parallel_series_new(series, MPI_COMM_WORLD, trim(folder) // "/" // trim(kinds(kind)) // &
                                        "_" // what // ".pvd", status, layout=layout)
        call check("domain_parallel_series_new", status)
        do s = 1, 4
            call block(kind, s - 1)
            step(1) = s - 1
            call domain_add(data, DOMAIN_FIELD_DATA, "step", step, status)
            call check("step", status)
            call domain_parallel_series_write(series, times(s), data, status)
            if (status /= DOMAIN_OK) exit
        end do
        call say(trim(kinds(kind)) // "_" // what, status)
        call domain_parallel_series_free(series)
    end subroutine parallel_series
#else
    subroutine serial_series(kind)
        integer, intent(in) :: kind
        type(domain_time_series) :: series
        integer :: s, status
        call domain_time_series_new(series, trim(folder) // "/" // trim(kinds(kind)) // "_series.pvd", status)
        call check("domain_time_series_new", status)
        do s = 1, 4
            call block(kind, s - 1)
            step(1) = s - 1
            call domain_add(data, DOMAIN_FIELD_DATA, "step", step, status)
            call check("step", status)
            call domain_time_series_write(series, times(s), data, status)
            if (status /= DOMAIN_OK) exit
        end do
        if (status == DOMAIN_OK) then
            if (domain_time_series_steps(series) /= 2) status = DOMAIN_REFUSED
        end if
        call say(trim(kinds(kind)) // "_series", status)
        call domain_time_series_free(series)
    end subroutine serial_series
#endif

end program fortran_kinds
