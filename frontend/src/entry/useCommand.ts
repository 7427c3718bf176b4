// One command's result as view state: loading, its value, or its error text.
import { useEffect, useState } from 'react';
import type { Channel } from '../ipc/transport';

export type CommandState<T> =
  | { status: 'loading' }
  | { status: 'ready'; value: T }
  | { status: 'failed'; error: string };

export function useCommand<T>(channel: Channel, cmd: string): CommandState<T> {
  const [state, setState] = useState<CommandState<T>>({ status: 'loading' });
  useEffect(() => {
    let live = true;
    channel.invoke(cmd).then(
      (value) => live && setState({ status: 'ready', value: value as T }),
      (error: unknown) => live && setState({ status: 'failed', error: String(error) }),
    );
    return () => {
      live = false;
    };
  }, [channel, cmd]);
  return state;
}
