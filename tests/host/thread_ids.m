function ids = thread_ids()
  % Ids of the threads of this Octave process right now.
  entries = dir('/proc/self/task');
  ids = setdiff({entries.name}, {'.', '..'});
end
