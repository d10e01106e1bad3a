function n = settled_count(call)
  % call() once it has stopped growing: the same value twice, half a second
  % apart, within a generous limit.
  n = call();
  limit = tic;
  while toc(limit) < 120
    pause(0.5);
    next = call();
    if next == n
      return;
    end
    n = next;
  end
end
