// The floor of --frozen-intrinsics: the bare engine shell walking and
// freezing the language's intrinsics the way the runtime does.
const seen = new Set();
const pending = [];
function enqueue(v) {
  if (((typeof v === 'object' && v !== null) || typeof v === 'function') && !seen.has(v)) {
    seen.add(v);
    pending.push(v);
  }
}
for (const name of Object.getOwnPropertyNames(globalThis)) {
  if (/^[A-Z]/.test(name) || ['eval', 'isFinite', 'isNaN', 'parseFloat', 'parseInt'].includes(name))
    enqueue(globalThis[name]);
}
while (pending.length > 0) {
  const object = pending.pop();
  enqueue(Object.getPrototypeOf(object));
  for (const key of Reflect.ownKeys(object)) {
    const desc = Object.getOwnPropertyDescriptor(object, key);
    if ('value' in desc) enqueue(desc.value);
    else { enqueue(desc.get); enqueue(desc.set); }
  }
  Object.freeze(object);
}
