// A device list read when the tab opens and again whenever the window regains
// focus (a device plugged in meanwhile shows up). A changed `key` clears the
// list before reading it again. A failed read is logged and keeps the list.
// null until a read has landed: nothing can be called missing from a list not yet read.
//   const inputs = useDeviceList(() => audio.listInputDevices(showAll), readInputDevices, showAll, '[MicrophoneGroup] …');
import { useEffect, useRef, useState } from 'react';

export function useDeviceList<T>(
  list: () => Promise<unknown>,
  read: (value: unknown) => T[],
  key: unknown,
  failureTag: string,
): T[] | null {
  const [devices, setDevices] = useState<T[] | null>(null);
  const fetcher = useRef(list);
  fetcher.current = list;

  useEffect(() => {
    let live = true;
    // Only the newest read may land: an answer for an older key is dropped.
    let generation = 0;
    const load = () => {
      const mine = ++generation;
      fetcher
        .current()
        .then((value) => {
          if (live && mine === generation) setDevices(read(value));
        })
        .catch((error: unknown) => console.error(failureTag, error));
    };
    setDevices(null);
    load();
    window.addEventListener('focus', load);
    return () => {
      live = false;
      window.removeEventListener('focus', load);
    };
  }, [key, read, failureTag]);

  return devices;
}
