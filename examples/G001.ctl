DataFile            G001.enu
DataDirectory       ./
component           East
OutputFile          G001_East.mom
interpolate         no
PhysicalUnit        mm
NoiseModels         White Powerlaw
DegreePolynomial    1
seasonalsignal      yes
halfseasonalsignal  yes
estimateoffsets     yes
JSON                yes
