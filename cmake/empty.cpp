// Stands in for the sources of a folder whose code is still to come.
