# The matrix of the crossing tree: boundary may use migration, not the other way round.
set(uses_migration )
set(uses_boundary migration)
set(layers migration;boundary)
