// The assistant window drawn against scripted commands, for its view tests.
import { render } from '@testing-library/react';
import { createRef } from 'react';
import { createBridge } from '../../bridge';
import { createBridgeCore } from '../../bridge/core';
import type { Channel } from '../../ipc/transport';
import { fakeBackend } from '../../stores/testing/fakeBackend';
import { AssistantContext } from './AssistantContext';
import { AssistantWindowView } from './AssistantWindowView';
import { INITIAL, useAgentWindowStore } from './agentWindowStore';
import { readProfile, readTurn, type AgentTurn } from './types';
import { readEarLook } from '../ear/earLook';

export function drawWindow(answers: Record<string, unknown> = {}) {
  useAgentWindowStore.setState({ ...INITIAL });
  const backend = fakeBackend(answers);
  const channel: Channel = {
    invoke: (cmd, args) => backend.invoke(cmd, args),
    listen: (event, cb) => backend.listen(event, (payload) => cb(payload, { event, id: 0, payload })),
    emit: () => {},
    shellOp: async () => null,
  };
  const bridge = createBridge(createBridgeCore(channel));
  const field = createRef<HTMLTextAreaElement>();
  const view = render(
    <AssistantContext.Provider value={{ agent: bridge.agent, settings: bridge.settings }}>
      <AssistantWindowView field={field} />
    </AssistantContext.Provider>,
  );
  const sent = (command: string) => backend.calls.filter((c) => c.command === command).map((c) => c.args);
  return { ...view, backend, sent, field };
}

export const store = () => useAgentWindowStore.getState();

export const setUp = (profile: Record<string, unknown> = {}, look: Record<string, unknown> = {}) => {
  store().setProfile(readProfile({ id: 'ws1', name: 'Nova', backend: 'claudeCode', workspaceName: 'acme', dir: '/home/me/acme', ...profile }));
  store().setLook(readEarLook({ line: 'listening', name: 'Nova', ...look }));
};

export const aTurn = (fields: Record<string, unknown>): AgentTurn =>
  readTurn({ id: 't1', kind: 'asked', status: 'answered', question: 'What did Ana say?', ...fields }) as AgentTurn;
