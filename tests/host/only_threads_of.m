function ok = only_threads_of(before)
  % True once every thread of the process is one of the ids in before, within
  % a generous limit. A joined thread can stay listed for a moment while the
  % kernel finishes its exit, so a count taken right after an unload may still
  % include it.
  limit = tic;
  while true
    if all(ismember(thread_ids(), before))
      ok = true;
      return;
    end
    if toc(limit) > 30
      ok = false;
      return;
    end
    pause(0.001);
  end
end
