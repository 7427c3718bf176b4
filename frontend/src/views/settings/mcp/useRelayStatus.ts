// The remote relay's status: read when the tab opens and replaced by every
// `remote-mcp:status`; a failed read is logged and leaves it unknown.
//   const status = useRelayStatus();   // null until known
import { useEffect, useState } from 'react';
import { usePage } from '../../../windows/PageContext';
import { readRelayStatus, type RelayStatus } from './relay';

export function useRelayStatus(): RelayStatus | null {
  const { bridge } = usePage();
  const [status, setStatus] = useState<RelayStatus | null>(null);
  useEffect(() => {
    if (!bridge) return;
    let alive = true;
    let eventSeen = false;
    const stop = bridge.mcp.onRemoteStatus((value) => {
      eventSeen = true;
      setStatus(readRelayStatus(value));
    });
    bridge.mcp.remoteStatus().then(
      (value) => alive && !eventSeen && setStatus(readRelayStatus(value)),
      (error: unknown) => console.error('[McpTab] relay status failed:', error),
    );
    return () => {
      alive = false;
      stop();
    };
  }, [bridge]);
  return status;
}
