// Runs tasks one after another: the pairing offers of both sheets and their
// cancellations share one, so a cancel never overtakes the start it undoes.
//
//   const queue = serialQueue();
//   queue.run(() => bridge.sync.startPairing()).then(show);

export interface SerialQueue {
  run<T>(task: () => Promise<T>): Promise<T>;
}

export function serialQueue(): SerialQueue {
  let tail: Promise<unknown> = Promise.resolve();
  return {
    run<T>(task: () => Promise<T>): Promise<T> {
      const next = tail.then(task, task);
      tail = next.catch(() => {});
      return next;
    },
  };
}
