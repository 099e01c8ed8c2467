! The Fortran module's parallel writers: each rank a z-slab of 3 node
! layers of the grid of read_bindings.py, written as pieces (through the
! communicator as an integer), as one file and as a series of each layout
! with a restart (through type(MPI_Comm)), into the folder given. Run on
! any number of ranks, one included.
program fortran_parallel
    use, intrinsic :: iso_c_binding
    use mpi_f08
    use domain_writer
    use domain_writer_mpi
    implicit none
    integer, parameter :: nx = 5, ny = 4, nz = 3
    real(c_double), parameter :: times(4) = [0.0d0, 0.5d0, 1.0d0, 0.5d0]
    real(c_double), target :: p(nx, ny, nz)
    real(c_float), target :: v(3, nx, ny, nz)
    integer(c_int32_t), target :: m(nx - 1, ny - 1, nz - 1)
    integer(c_int32_t), target :: step(1)
    type(domain_image_data) :: block
    type(domain_parallel_series) :: series
    character(len=4096) :: folder
    character(len=*), parameter :: names(2) = [character(len=11) :: "pseries.pvd", "oseries.pvd"]
    integer, parameter :: layouts(2) = [DOMAIN_LAYOUT_PIECES, DOMAIN_LAYOUT_ONE_FILE]
    integer :: rank, status, l, s

    call MPI_Init()
    call MPI_Comm_rank(MPI_COMM_WORLD, rank)
    call get_command_argument(1, folder)

    call block_data(0)
    call domain_write_parallel_image_file(MPI_COMM_WORLD%MPI_VAL, trim(folder) // "/pieces.pvti", &
                                          block, status, encoding=DOMAIN_ENCODING_ZLIB, threads=2)
    call check("domain_write_parallel_image_file", status)
    call domain_write_shared_image_file(MPI_COMM_WORLD, trim(folder) // "/onefile.vti", block, status)
    call check("domain_write_shared_image_file", status)
    ! The writer of any kind's name takes image data as well.
    call domain_write_shared_file(MPI_COMM_WORLD, trim(folder) // "/encoded.vti", block, status, &
                                  encoding=DOMAIN_ENCODING_ASCII)
    call check("domain_write_shared_file in ascii", status)

    do l = 1, 2
        call domain_parallel_series_new(series, MPI_COMM_WORLD, trim(folder) // "/" // names(l), &
                                        status, layout=layouts(l))
        call check("domain_parallel_series_new", status)
        do s = 1, 4
            call block_data(s - 1)
            step(1) = s - 1
            call domain_add(block, DOMAIN_FIELD_DATA, "step", step, status)
            call check("domain_add step", status)
            call domain_parallel_series_write(series, times(s), block, status)
            call check("domain_parallel_series_write", status)
        end do
        call domain_parallel_series_free(series)
    end do
    call domain_image_data_free(block)
    call MPI_Finalize()

contains

    subroutine check(what, status)
        character(len=*), intent(in) :: what
        integer, intent(in) :: status
        if (status /= DOMAIN_OK) then
            print "(a, i0, a)", what // ": status ", status, ": " // domain_last_error()
            call MPI_Abort(MPI_COMM_WORLD, 1)
        end if
    end subroutine check

    subroutine block_data(raise)
        integer, intent(in) :: raise
        integer :: i, j, k, z, status
        do k = 1, nz
            z = k - 1 + 2 * rank
            do j = 1, ny
                do i = 1, nx
                    p(i, j, k) = (i - 1) + 10.0d0 * (j - 1) + 100.0d0 * z + 0.5d0 + raise
                    v(:, i, j, k) = [real(i - 1, c_float) + 0.25, real(j - 1, c_float) - 0.5, &
                                     2.0 * real(z, c_float)]
                end do
            end do
        end do
        do k = 1, nz - 1
            do j = 1, ny - 1
                do i = 1, nx - 1
                    m(i, j, k) = (i - 1) - 2 * (j - 1) + 3 * (k - 1 + 2 * rank)
                end do
            end do
        end do
        call domain_image_data_new(block, [nx, ny, nz], [0.5d0, -1.0d0, 2.0d0], [0.25d0, 0.5d0, 1.0d0], &
                                   status, offset=[0, 0, 2 * rank])
        call check("domain_image_data_new", status)
        call domain_add(block, DOMAIN_POINT_DATA, "p", p, status)
        call domain_add(block, DOMAIN_POINT_DATA, "v", v, status)
        call domain_add(block, DOMAIN_CELL_DATA, "m", m, status)
        call check("domain_add", status)
    end subroutine block_data

end program fortran_parallel
