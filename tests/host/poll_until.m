function [ok, value] = poll_until(call, done, seconds)
  % Calls call() until done(value) holds or `seconds` have passed; returns
  % whether it held and the last value. A generous limit, never a fixed wait.
  limit = tic;
  while true
    value = call();
    if done(value)
      ok = true;
      return;
    end
    if toc(limit) > seconds
      ok = false;
      return;
    end
    pause(0.02);
  end
end
