// The slice of the command and event bridge that the client stores use, injected
// at start so the stores run against the real channel or a test fake.
//   initEngineStore(channel)   // the raw channel of src/ipc fits this shape

export type Unlisten = () => void;

export interface Backend {
  /** Registers a listener; resolves once the back end will deliver to it. */
  listen(event: string, cb: (payload: unknown) => void): Promise<Unlisten>;
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

/** Registers a listener; a failed registration is silent, as stores expect. */
export function listenQuietly(
  backend: Backend,
  event: string,
  cb: (payload: unknown) => void,
): Promise<Unlisten | null> {
  try {
    return backend.listen(event, cb).catch(() => null);
  } catch {
    return Promise.resolve(null);
  }
}

/** A start operation that may run once per page; the second call throws. */
export function singleStart(name: string): () => void {
  let started = false;
  return () => {
    if (started) {
      throw new Error(
        `${name}() was called twice — the bootstrap is single-call. If this fires from HMR or a test, reset the module between calls.`,
      );
    }
    started = true;
  };
}

export const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

export const str = (v: unknown): string | null => (typeof v === 'string' ? v : null);
export const num = (v: unknown): number | null =>
  typeof v === 'number' && Number.isFinite(v) ? v : null;
