! The parallel writers of <domain/c_mpi.h> for Fortran: each rank gives its
! own block (a type(domain_image_data) with its offset in the whole grid, or
! a type(domain_grid_data) of another kind),
! collectively over the communicator as Fortran holds it, an integer (the
! mpi module's) or, where MPI has mpi_f08, a type(MPI_Comm). Every rank gets
! the same status.
module domain_writer_mpi
    use, intrinsic :: iso_c_binding
    use domain_writer, only: domain_data, domain_grid_data, &
                             domain_write_options, domain_options, domain_c_string, &
                             domain_clear_error, DOMAIN_OK, DOMAIN_NO_MEMORY
#ifdef DOMAIN_HAVE_MPI_F08
    use mpi_f08, only: MPI_Comm
#endif
    implicit none
    private

    ! How a parallel series' steps lie on disk.
    integer, parameter, public :: DOMAIN_LAYOUT_PIECES = 0, DOMAIN_LAYOUT_ONE_FILE = 1

    ! A series of parallel data sets and the .pvd that lists them.
    type, public :: domain_parallel_series
        type(c_ptr) :: handle = c_null_ptr
    end type domain_parallel_series

    public :: domain_write_parallel_image_file, domain_write_shared_image_file
    public :: domain_write_parallel_file, domain_write_shared_file
    public :: domain_parallel_series_new, domain_parallel_series_write, domain_parallel_series_free

    ! The index `path` (.pvti, or .pvtr, .pvts, .pvtu or .pvtp for another
    ! kind) and a piece for each rank with nodes or points.
    interface domain_write_parallel_image_file
        module procedure write_pieces
#ifdef DOMAIN_HAVE_MPI_F08
        module procedure write_pieces_f08
#endif
    end interface domain_write_parallel_image_file

    ! One file of the whole grid, written by every rank through MPI-IO, a
    ! piece per rank, in any encoding.
    interface domain_write_shared_image_file
        module procedure write_one_file
#ifdef DOMAIN_HAVE_MPI_F08
        module procedure write_one_file_f08
#endif
    end interface domain_write_shared_image_file

    ! The same writers for a block of any kind.
    interface domain_write_parallel_file
        module procedure write_pieces
#ifdef DOMAIN_HAVE_MPI_F08
        module procedure write_pieces_f08
#endif
    end interface domain_write_parallel_file

    interface domain_write_shared_file
        module procedure write_one_file
#ifdef DOMAIN_HAVE_MPI_F08
        module procedure write_one_file_f08
#endif
    end interface domain_write_shared_file

    ! A series, made, written and freed collectively (freed before
    ! MPI_Finalize); layout DOMAIN_LAYOUT_PIECES (the default) or
    ! DOMAIN_LAYOUT_ONE_FILE.
    interface domain_parallel_series_new
        module procedure series_new
#ifdef DOMAIN_HAVE_MPI_F08
        module procedure series_new_f08
#endif
    end interface domain_parallel_series_new

    interface
        function c_write_pieces(comm, path, block, options) &
                bind(c, name="domain_write_parallel_image_file_f") result(status)
            import :: c_int, c_char, c_ptr, domain_write_options
            integer(c_int), value :: comm
            character(kind=c_char), intent(in) :: path(*)
            type(c_ptr), value :: block
            type(domain_write_options), intent(in) :: options
            integer(c_int) :: status
        end function c_write_pieces
        function c_write_one_file(comm, path, block, options) &
                bind(c, name="domain_write_shared_image_file_f") result(status)
            import :: c_int, c_char, c_ptr, domain_write_options
            integer(c_int), value :: comm
            character(kind=c_char), intent(in) :: path(*)
            type(c_ptr), value :: block
            type(domain_write_options), intent(in) :: options
            integer(c_int) :: status
        end function c_write_one_file
        function c_write_grid(comm, path, block, options) &
                bind(c, name="domain_write_parallel_file_f") result(status)
            import :: c_int, c_char, c_ptr, domain_write_options
            integer(c_int), value :: comm
            character(kind=c_char), intent(in) :: path(*)
            type(c_ptr), value :: block
            type(domain_write_options), intent(in) :: options
            integer(c_int) :: status
        end function c_write_grid
        function c_write_grid_one_file(comm, path, block, options) &
                bind(c, name="domain_write_shared_file_f") result(status)
            import :: c_int, c_char, c_ptr, domain_write_options
            integer(c_int), value :: comm
            character(kind=c_char), intent(in) :: path(*)
            type(c_ptr), value :: block
            type(domain_write_options), intent(in) :: options
            integer(c_int) :: status
        end function c_write_grid_one_file
        function c_series_write_grid(series, time, block) &
                bind(c, name="domain_parallel_series_write_grid") result(status)
            import :: c_ptr, c_double, c_int
            type(c_ptr), value :: series, block
            real(c_double), value :: time
            integer(c_int) :: status
        end function c_series_write_grid
        function c_series_new(comm, pvd, options, layout) &
                bind(c, name="domain_parallel_series_new_f") result(series)
            import :: c_int, c_char, c_ptr, domain_write_options
            integer(c_int), value :: comm, layout
            character(kind=c_char), intent(in) :: pvd(*)
            type(domain_write_options), intent(in) :: options
            type(c_ptr) :: series
        end function c_series_new
        function c_series_write(series, time, block) bind(c, name="domain_parallel_series_write") &
                result(status)
            import :: c_ptr, c_double, c_int
            type(c_ptr), value :: series, block
            real(c_double), value :: time
            integer(c_int) :: status
        end function c_series_write
        subroutine c_series_free(series) bind(c, name="domain_parallel_series_free")
            import :: c_ptr
            type(c_ptr), value :: series
        end subroutine c_series_free
    end interface

contains

    subroutine write_pieces(comm, path, block, status, encoding, threads, durable, compression_level)
        integer, intent(in) :: comm
        character(len=*), intent(in) :: path
        class(domain_data), intent(in) :: block
        integer, intent(out) :: status
        integer, intent(in), optional :: encoding, threads, compression_level
        logical, intent(in), optional :: durable
        call write_any(comm, path, block, .false., status, &
                       domain_options(encoding, threads, durable, compression_level))
    end subroutine write_pieces

    subroutine write_one_file(comm, path, block, status, encoding, threads, durable, compression_level)
        integer, intent(in) :: comm
        character(len=*), intent(in) :: path
        class(domain_data), intent(in) :: block
        integer, intent(out) :: status
        integer, intent(in), optional :: encoding, threads, compression_level
        logical, intent(in), optional :: durable
        call write_any(comm, path, block, .true., status, &
                       domain_options(encoding, threads, durable, compression_level))
    end subroutine write_one_file

    ! The block's writer of its kind, as pieces or as one file.
    subroutine write_any(comm, path, block, one_file, status, options)
        integer, intent(in) :: comm
        character(len=*), intent(in) :: path
        class(domain_data), intent(in) :: block
        logical, intent(in) :: one_file
        integer, intent(out) :: status
        type(domain_write_options), intent(in) :: options
        call domain_clear_error()
        select type (block)
        type is (domain_grid_data)
            if (one_file) then
                status = c_write_grid_one_file(int(comm, c_int), domain_c_string(path), block%handle, options)
            else
                status = c_write_grid(int(comm, c_int), domain_c_string(path), block%handle, options)
            end if
        class default
            if (one_file) then
                status = c_write_one_file(int(comm, c_int), domain_c_string(path), block%handle, options)
            else
                status = c_write_pieces(int(comm, c_int), domain_c_string(path), block%handle, options)
            end if
        end select
    end subroutine write_any

    subroutine series_new(series, comm, pvd, status, layout, encoding, threads, durable, &
                          compression_level)
        type(domain_parallel_series), intent(inout) :: series
        integer, intent(in) :: comm
        character(len=*), intent(in) :: pvd
        integer, intent(out) :: status
        integer, intent(in), optional :: layout, encoding, threads, compression_level
        logical, intent(in), optional :: durable
        integer(c_int) :: how
        call domain_clear_error()
        call domain_parallel_series_free(series)
        how = DOMAIN_LAYOUT_PIECES
        if (present(layout)) how = int(layout, c_int)
        series%handle = c_series_new(int(comm, c_int), domain_c_string(pvd), &
                                     domain_options(encoding, threads, durable, compression_level), how)
        status = DOMAIN_OK
        if (.not. c_associated(series%handle)) status = DOMAIN_NO_MEMORY
    end subroutine series_new

#ifdef DOMAIN_HAVE_MPI_F08
    subroutine write_pieces_f08(comm, path, block, status, encoding, threads, durable, &
                                compression_level)
        type(MPI_Comm), intent(in) :: comm
        character(len=*), intent(in) :: path
        class(domain_data), intent(in) :: block
        integer, intent(out) :: status
        integer, intent(in), optional :: encoding, threads, compression_level
        logical, intent(in), optional :: durable
        call write_pieces(comm%MPI_VAL, path, block, status, encoding, threads, durable, &
                          compression_level)
    end subroutine write_pieces_f08

    subroutine write_one_file_f08(comm, path, block, status, encoding, threads, durable, &
                                  compression_level)
        type(MPI_Comm), intent(in) :: comm
        character(len=*), intent(in) :: path
        class(domain_data), intent(in) :: block
        integer, intent(out) :: status
        integer, intent(in), optional :: encoding, threads, compression_level
        logical, intent(in), optional :: durable
        call write_one_file(comm%MPI_VAL, path, block, status, encoding, threads, durable, &
                            compression_level)
    end subroutine write_one_file_f08

    subroutine series_new_f08(series, comm, pvd, status, layout, encoding, threads, durable, &
                              compression_level)
        type(domain_parallel_series), intent(inout) :: series
        type(MPI_Comm), intent(in) :: comm
        character(len=*), intent(in) :: pvd
        integer, intent(out) :: status
        integer, intent(in), optional :: layout, encoding, threads, compression_level
        logical, intent(in), optional :: durable
        call series_new(series, comm%MPI_VAL, pvd, status, layout, encoding, threads, durable, &
                        compression_level)
    end subroutine series_new_f08
#endif

    ! One step, each rank its own block of any kind.
    subroutine domain_parallel_series_write(series, time, block, status)
        type(domain_parallel_series), intent(inout) :: series
        real(c_double), intent(in) :: time
        class(domain_data), intent(in) :: block
        integer, intent(out) :: status
        call domain_clear_error()
        select type (block)
        type is (domain_grid_data)
            status = c_series_write_grid(series%handle, time, block%handle)
        class default
            status = c_series_write(series%handle, time, block%handle)
        end select
    end subroutine domain_parallel_series_write

    subroutine domain_parallel_series_free(series)
        type(domain_parallel_series), intent(inout) :: series
        if (c_associated(series%handle)) call c_series_free(series%handle)
        series%handle = c_null_ptr
    end subroutine domain_parallel_series_free

end module domain_writer_mpi
