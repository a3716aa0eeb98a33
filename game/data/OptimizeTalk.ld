/* The talk tool entry under its exported name. */
"_OptimizeTalk@16" = OptimizeTalk;
