console.log('Hello from vorn');
