"""Read by pvbatch on several ranks: opens the data set given and prints, on
rank 0, the ranks, the whole extent, NodeVol's range over all ranks and the
points rank 0 itself holds, one "name value" line each.

usage: mpirun -np N pvbatch mpi_pvbatch.py FILE.pvti
"""
import sys

from paraview import servermanager
from paraview.simple import OpenDataFile

reader = OpenDataFile(sys.argv[1])
reader.UpdatePipeline()
info = reader.GetDataInformation()
print("reader %s" % reader.GetXMLName())
print("ranks %d" % servermanager.vtkProcessModule.GetProcessModule().GetNumberOfLocalPartitions())
print("extent %s" % " ".join(str(v) for v in info.GetExtent()))
print("NodeVol %r %r" % reader.PointData["NodeVol"].GetRange())
print("local %d" % reader.GetClientSideObject().GetOutputDataObject(0).GetNumberOfPoints())
