function n = thread_count()
  % Threads of this Octave process right now.
  entries = dir('/proc/self/task');
  n = sum(~ismember({entries.name}, {'.', '..'}));
end
