"""Read by pvbatch on several ranks: opens each data set given (an index of
pieces or a series' .pvd, at its last time) and prints, on rank 0, one
"FILE key value" line each: the reader, the ranks, the points and cells
over all ranks, the range of the point array p, the points that rank 0
itself holds and, for a series, its times.

usage: mpirun -np N pvbatch pvbatch_kinds.py FILE...
"""
import sys

from paraview import servermanager
from paraview.simple import OpenDataFile

ranks = servermanager.vtkProcessModule.GetProcessModule().GetNumberOfLocalPartitions()
for name in sys.argv[1:]:
    reader = OpenDataFile(name)
    times = list(reader.TimestepValues) if reader.TimestepValues else []
    if times:
        reader.UpdatePipeline(times[-1])
        print("%s times %s" % (name, " ".join(repr(float(t)) for t in times)))
    else:
        reader.UpdatePipeline()
    info = reader.GetDataInformation()
    print("%s reader %s" % (name, reader.GetXMLName()))
    print("%s ranks %d" % (name, ranks))
    print("%s points %d" % (name, info.GetNumberOfPoints()))
    print("%s cells %d" % (name, info.GetNumberOfCells()))
    print("%s p %r %r" % ((name,) + tuple(float(v) for v in reader.PointData["p"].GetRange())))
    local = reader.GetClientSideObject().GetOutputDataObject(0)
    print("%s local %d" % (name, local.GetNumberOfPoints()))
