DataFile            G001.enu
DataDirectory       ./
component           North
OutputFile          G001_North.mom
interpolate         no
PhysicalUnit        mm
NoiseModels         White Powerlaw
DegreePolynomial    1
seasonalsignal      yes
halfseasonalsignal  yes
estimateoffsets     yes
JSON                yes
